/*
 * Checks the way from the Touch Bar server's table of applications and numbers to a list of
 * overrides, and back. The table tests call the two conversions directly and need no desktop. The
 * fixture tests set a table on the server, read it with readAppOverrides, send a list with
 * writeAppOverrides and compare what the server then holds. Having no table and having no entries
 * stand for each other in both directions.
 */
#include "overrides/AppOverrides.h"
#include "desktop/TouchBarServer.h"
#include "protocol/TouchBarMessages.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TouchBarDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vantory;
using platform::PlistDictionary;
using platform::PlistValue;
using testsupport::TestDesktop;

namespace {

// Turns the entries into plain pairs in list order, so that a test can compare whole lists by
// value. The shared pointers themselves would compare by address.
std::vector<std::pair<std::string, std::int64_t>> kinds(const std::vector<std::shared_ptr<AppOverride>>& overrides)
{
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const auto& entry : overrides)
        result.emplace_back(entry->bundleID(), entry->kind());
    return result;
}

// The kind is a raw number and may lie outside 0 to 7; tests below pass 9 to show that it
// survives.
std::shared_ptr<AppOverride> entry(const std::string& bundleID, std::int64_t kind)
{
    auto made = std::make_shared<AppOverride>(bundleID);
    made->setKind(kind);
    return made;
}

// The system, with every table that processes set recorded as it arrived.
struct AppOverridesTest : ::testing::Test {
    TestDesktop desktop { TestDesktop::Options { true } };
    desktop::TouchBarServer& server = desktop.touchBar().server();
    std::vector<std::optional<nlohmann::json>> writes;

    void SetUp() override
    {
        // Only requests sent by processes come through here. A test that calls the server's
        // setAppOverrides directly to prepare a table adds nothing to the record.
        desktop.system().handle<protocol::SetAppOverridesRequest>([this](protocol::ProcessId, const protocol::SetAppOverridesRequest& request) -> base::Result<protocol::Ack> {
            // Recorded before the server decides, so a table that it refuses is kept in the record
            // as well.
            writes.push_back(request.overrides);
            if (auto set = server.setAppOverrides(request.overrides); !set)
                return set.error();
            return protocol::Ack {};
        });
    }
};

} // namespace

// A whole number that fits is kept even when it is no known kind, such as 9 or -1. Any other
// number gives kind 0, and its entry stays in the list.
TEST(AppOverridesTableTest, NumbersBecomeKindsWhenTheyAreWholeAndFit)
{
    // The limits are uneven for reals. 2^63 is one more than the largest int64 and must give 0,
    // but that largest value rounds up to 2^63 as a double, so a plain "not greater than" check
    // would let it in. -2^63 is exactly the smallest int64 and is kept.
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        PlistValue value;
        std::int64_t kind;
    } cases[] = {
        { "integer 3", PlistValue(3), 3 },
        { "real 3.0", PlistValue(3.0), 3 },
        { "real 2.5", PlistValue(2.5), 0 },
        { "integer 9", PlistValue(9), 9 },
        { "integer 0", PlistValue(0), 0 },
        { "integer -1", PlistValue(-1), -1 },
        { "largest integer", PlistValue(static_cast<long long>(int64Max)), int64Max },
        { "unsigned beyond int64", PlistValue(std::numeric_limits<std::uint64_t>::max()), 0 },
        { "real 2^63", PlistValue(9223372036854775808.0), 0 },
        { "real -2^63", PlistValue(-9223372036854775808.0), int64Min },
        { "real 1e300", PlistValue(1e300), 0 },
        { "real -0.0", PlistValue(-0.0), 0 },
        { "NaN", PlistValue(std::nan("")), 0 },
        { "infinity", PlistValue(std::numeric_limits<double>::infinity()), 0 },
    };
    for (const auto& c : cases) {
        auto overrides = appOverridesFromTable(PlistDictionary { { "com.example.App", c.value } });
        ASSERT_EQ(overrides.size(), 1u) << c.name;
        EXPECT_EQ(overrides[0]->bundleID(), "com.example.App");
        EXPECT_EQ(overrides[0]->kind(), c.kind) << c.name;
    }
}

TEST(AppOverridesTableTest, PairsWithoutANumberAreSkippedAndNoTableIsNoEntries)
{
    PlistDictionary table {
        { "com.example.A", PlistValue(4) },
        { "com.example.B", PlistValue("4") },
        { "com.example.C", PlistValue(true) },
        { "com.example.D", PlistValue(PlistDictionary {}) },
        { "com.example.E", PlistValue(6.0) },
    };
    EXPECT_EQ(kinds(appOverridesFromTable(table)), (std::vector<std::pair<std::string, std::int64_t>> { { "com.example.A", 4 }, { "com.example.E", 6 } }));
    EXPECT_TRUE(appOverridesFromTable(std::nullopt).empty());
    EXPECT_TRUE(appOverridesFromTable(PlistDictionary {}).empty());
}

TEST(AppOverridesTableTest, TheLaterEntryWinsAndAnEmptyListIsNoTable)
{
    // A appears with 1 and then with 6, so the table has two pairs, A with 6 and B with 9.
    auto table = tableFromAppOverrides({ entry("com.example.A", 1), entry("com.example.B", 9), entry("com.example.A", 6) });
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (PlistDictionary { { "com.example.A", PlistValue(6) }, { "com.example.B", PlistValue(9) } }));
    EXPECT_TRUE(table->at("com.example.A").isInteger()) << "kinds go out as integers";
    EXPECT_FALSE(tableFromAppOverrides({}));
}

TEST_F(AppOverridesTest, NoTableReadsAsNoEntries)
{
    EXPECT_TRUE(readAppOverrides().empty());
}

TEST_F(AppOverridesTest, WhatIsReadGoesBackUnchangedUnlessTheUserChangedIt)
{
    // Read as kinds, 3.0 becomes 3, 2.5 becomes 0 and 9 stays 9. The write further down sends
    // these kinds and not the original numbers, so Notes ends with 0.
    ASSERT_TRUE(server.setAppOverrides(nlohmann::json { { "com.example.Editor", 3.0 }, { "com.example.Notes", 2.5 }, { "com.example.Other", 9 } }).ok());
    auto overrides = readAppOverrides();
    EXPECT_EQ(kinds(overrides),
        (std::vector<std::pair<std::string, std::int64_t>> { { "com.example.Editor", 3 }, { "com.example.Notes", 0 }, { "com.example.Other", 9 } }));

    // The list holds shared pointers, so changing the entry is enough for the write to send it.
    // Index 0 is Editor, as the comparison above has established.
    overrides[0]->setKind(1);
    writeAppOverrides(overrides);
    EXPECT_EQ(server.appOverrides(), (nlohmann::json { { "com.example.Editor", 1 }, { "com.example.Notes", 0 }, { "com.example.Other", 9 } }));
}

TEST_F(AppOverridesTest, TheWrittenListReplacesTheWholeTable)
{
    ASSERT_TRUE(server.setAppOverrides(nlohmann::json { { "com.example.Editor", 3 }, { "com.example.Notes", 5 } }).ok());
    // Editor is not in this list and so disappears from the server. A caller that changes one row
    // has to pass all the others too.
    writeAppOverrides({ entry("com.example.Notes", 4), entry("com.example.Notes", 7) });
    EXPECT_EQ(server.appOverrides(), (nlohmann::json { { "com.example.Notes", 7 } })) << "a removed row loses its override; the later entry wins";

    writeAppOverrides({});
    // The two calls of writeAppOverrides are counted, while the table set directly at the start is
    // not. The check also guards the use of back(), which needs a filled vector.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes.back()) << "an empty list is written as nothing, not as an empty table";
    EXPECT_FALSE(server.appOverrides());
    EXPECT_TRUE(readAppOverrides().empty());
}
