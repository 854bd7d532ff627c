#include "app/bundle/MainBundle.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace vantory;
using platform::PlistDictionary;
using platform::PlistValue;
namespace fs = std::filesystem;

namespace {

// A main bundle with the given info dictionary in a fresh root, and a virtual clock.
class MainBundleTest : public ::testing::Test {
protected:
    // Gives every test a valid bundle even if it never calls setInfo itself.
    void SetUp() override
    {
        setInfo({});
    }

    void TearDown() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        platform::Bundle::setMainBundlePath("");
    }

    void setInfo(PlistDictionary info)
    {
        // emplace leaves an existing key alone, so a test can supply an identifier of its own.
        info.emplace("CFBundleIdentifier", "com.example.vantory");
        auto app = root / "Applications/Vantory.app";
        fs::create_directories(app / "Contents");
        // A failed assertion returns from this helper only; the test body goes on, already marked
        // as failed.
        ASSERT_TRUE(platform::writePropertyListFile((app / "Contents/Info.plist").string(), info));
        platform::Bundle::setMainBundlePath(app.string());
    }

    testsupport::VirtualMainLoop mainLoop { 1'800'000'000.0 };
    // Refers into mainLoop and must therefore be declared after it.
    const std::shared_ptr<platform::VirtualClock>& clock = mainLoop.clock;
    testsupport::TemporaryRoot root { "main-bundle-test" };
};

} // namespace

TEST_F(MainBundleTest, InfoStringGivesOnlyStringValues)
{
    setInfo({ { "CFBundleName", "Vantory" }, { "NSHumanReadableCopyright", "" }, { "Count", 3 } });

    EXPECT_EQ(MainBundle::infoString("CFBundleName"), "Vantory");
    // An empty string is a value and is returned as one; only a missing key or another type gives
    // none.
    EXPECT_EQ(MainBundle::infoString("NSHumanReadableCopyright"), "");
    EXPECT_EQ(MainBundle::infoString("Count"), std::nullopt);
    EXPECT_EQ(MainBundle::infoString("Missing"), std::nullopt);
}

// The whole string must be one optional sign followed by digits. Spaces are not trimmed, and a
// number too large is not clamped: 9223372036854775807 is kept, but one more gives 0. A version
// held as a number instead of a string also gives 0.
TEST_F(MainBundleTest, BuildNumberIsTheBundleVersionAsASignedDecimalOrZero)
{
    struct Case {
        std::optional<PlistValue> version;
        std::int64_t expected;
    } cases[] = {
        { "1234", 1234 },
        { "+7", 7 },
        { "-3", -3 },
        { "007", 7 },
        { "9223372036854775807", INT64_MAX },
        { "-9223372036854775808", INT64_MIN },
        { "1.2", 0 },
        { "", 0 },
        { "12a", 0 },
        { " 12", 0 },
        { "12 ", 0 },
        { "99999999999999999999", 0 },
        { "9223372036854775808", 0 },
        { "-", 0 },
        { "+", 0 },
        { "+-3", 0 },
        { "--3", 0 },
        { "0x1A", 0 },
        { PlistValue(1234), 0 },
        { std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        PlistDictionary info;
        // Without a version the key is left out altogether, which is the missing case.
        if (c.version)
            info.emplace("CFBundleVersion", *c.version);
        setInfo(info);
        EXPECT_EQ(MainBundle::buildNumber(), c.expected)
            << "CFBundleVersion " << (c.version && c.version->string() ? "\"" + *c.version->string() + "\"" : "not a string");
    }
}

// A build is outdated 547.5 days (47,304,000 seconds) after its timestamp.
constexpr double outdatedAfterSeconds = 47'304'000.0;

TEST_F(MainBundleTest, BuildIsOutdatedOnlyStrictlyAfterItsTimestampPlusTheLimit)
{
    double now = clock->now();
    // std::to_string writes six decimals, as in "1800000000.000000", so these rows also need
    // fractions to be accepted.
    auto stamp = [](double seconds) { return PlistValue(std::to_string(seconds)); };
    struct Case {
        const char* name;
        std::optional<PlistValue> timestamp;
        bool ignoreTimestamp;
        bool outdated;
    } cases[] = {
        { "built just now", stamp(now), false, false },
        { "exactly at the limit", stamp(now - outdatedAfterSeconds), false, false },
        { "one second past the limit", stamp(now - outdatedAfterSeconds - 1), false, true },
        { "years old", PlistValue("1500000000"), false, true },
        { "years old with a fraction", PlistValue("1500000000.25"), false, true },
        { "years old, ignored", PlistValue("1500000000"), true, false },
        { "built in the future", stamp(now + 1000), false, false },
        { "held as a number", PlistValue(1'500'000'000), false, true },
        { "missing", std::nullopt, false, false },
        { "empty", PlistValue(""), false, false },
        { "not a number", PlistValue("yesterday"), false, false },
        { "trailing garbage", PlistValue("1500000000s"), false, false },
        { "not a finite number", PlistValue("-inf"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlistDictionary info;
        if (c.timestamp)
            info.emplace("BuildTimestamp", *c.timestamp);
        setInfo(info);
        platform::UserDefaults::resetStandardUserDefaults();
        // Stored for false as well as true, so the one ignoring row cannot affect those after it.
        platform::UserDefaults::standardUserDefaults().setObjectForKey(PlistValue(c.ignoreTimestamp), "IgnoreTimestamp");

        EXPECT_EQ(MainBundle::isBuildOutdated(), c.outdated);
    }
}

TEST_F(MainBundleTest, ABuildBecomesOutdatedAsTheClockPassesTheLimit)
{
    setInfo({ { "BuildTimestamp", std::to_string(clock->now()) } });

    // Lands exactly on the limit, which still passes; the millisecond added next crosses it. The
    // bundle is not written again, so the verdict must be worked out from the clock at each call.
    clock->advance(outdatedAfterSeconds);
    EXPECT_FALSE(MainBundle::isBuildOutdated());
    clock->advance(0.001);
    EXPECT_TRUE(MainBundle::isBuildOutdated());
}
