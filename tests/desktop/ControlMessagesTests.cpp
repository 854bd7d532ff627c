#include "protocol/ControlMessages.h"
#include "protocol/InputMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace protocol;

namespace {

constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;

struct ComboCase {
    const char* text;
    std::optional<std::uint32_t> keyCode;
    std::uint64_t modifiers;
};

}

TEST(KeyCombination, NamesTheKeyAndItsModifiers)
{
    const ComboCase cases[] = {
        { "cmd+shift+space", 49, command | shift },
        { "Option+Tab", 48, option },
        { "ctrl+alt+f5", 96, control | option },
        { "escape", 53, 0 },
        { "cmd+a", 0, command },
        { "command++", 24, command },
        { "shift+return", 36, shift },
        { "cmd+shift+nokey", std::nullopt, 0 },
        { "hyper+a", std::nullopt, 0 },
        { "cmd+", std::nullopt, 0 },
        { "", std::nullopt, 0 },
        { "cmd+shift", std::nullopt, 0 },
        // A modifier named twice, under the same name or another one of it.
        { "cmd+cmd+a", std::nullopt, 0 },
        { "cmd+command+a", std::nullopt, 0 },
        { "alt+shift+option+a", std::nullopt, 0 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        auto parsed = parseKeyCombination(row.text);
        ASSERT_EQ(parsed.ok(), row.keyCode.has_value()) << (parsed ? "" : parsed.error().message);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->keyCode, *row.keyCode);
        EXPECT_EQ(parsed->modifiers, row.modifiers);
    }
}

TEST(KeyCombination, ModifiersAloneAndNoneAtAll)
{
    EXPECT_EQ(parseModifiers("").value(), 0u);
    EXPECT_EQ(parseModifiers("shift+option").value(), shift | option);
    EXPECT_FALSE(parseModifiers("shift+space"));
    EXPECT_FALSE(parseModifiers("shift+shift"));
    EXPECT_FALSE(parseModifiers("ctrl+control"));
}

TEST(ControlCommand, KnownVerbsNeedTheirFields)
{
    struct Row {
        nlohmann::json command;
        bool accepted;
    };
    const Row rows[] = {
        { { { "verb", "state" } }, true },
        { { { "verb", "launch" }, { "app", "Mail" } }, true },
        { { { "verb", "launch" } }, false },
        { { { "verb", "touch" }, { "view", 3 } }, true },
        { { { "verb", "touch" }, { "viewId", 12 }, { "pid", 400 } }, true },
        { { { "verb", "touch" }, { "viewId", 12 } }, false },
        { { { "verb", "answer" }, { "button", "OK" } }, true },
        { { { "verb", "answer" }, { "button", nlohmann::json::array() } }, false },
        { { { "verb", "frobnicate" } }, false },
        { { { "app", "Mail" } }, false },
        { nlohmann::json::array(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command.dump());
        EXPECT_EQ(checkControlCommand(row.command).ok(), row.accepted);
    }
}
