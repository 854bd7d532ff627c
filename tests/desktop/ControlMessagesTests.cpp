/*
 * Runs tables of key texts and JSON control commands through the protocol parsers and checks which
 * are accepted, what they become and how refusals are worded. Key text becomes a key code and a
 * modifier mask, while a command is parsed to JSON first and then checked, or decoded into a
 * variant of command types. The looped tests put the row under test into the failure trace, so a
 * new case is one more row. Refusal messages are compared word for word, so rewording one in the
 * parser means changing it here too.
 */
#include "protocol/ControlMessages.h"
#include "protocol/InputMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

using namespace protocol;

namespace {

// Each is a single bit of its own, so rows can join them with |: command | shift is 0x100000 |
// 0x20000 = 0x120000.
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;

// A row without a key code is one that must be refused; its modifiers are then not looked at.
struct ComboCase {
    const char* text;
    std::optional<std::uint32_t> keyCode;
    std::uint64_t modifiers;
};

} // namespace

TEST(KeyCombination, NamesTheKeyAndItsModifiers)
{
    // The a key has code 0, so a refusal has to be an empty optional and not a zero. In command++
    // the first plus separates and the second is the key itself, code 24, while cmd+ ends with no
    // key and is refused.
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
        // A refused row has neither a parsed value nor an expected code to read.
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->keyCode, *row.keyCode);
        EXPECT_EQ(parsed->modifiers, row.modifiers);
    }
}

TEST(KeyCombination, ModifiersAloneAndNoneAtAll)
{
    // Empty text is a valid set of no modifiers here, though parseKeyCombination refuses the same
    // text.
    EXPECT_EQ(parseModifiers("").value(), 0u);
    EXPECT_EQ(parseModifiers("shift+option").value(), shift | option);
    // space is a key and not a modifier. ctrl and control stand for the same modifier, so the last
    // line is a repeat just as shift+shift is.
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
    // A touch names its view either by view alone or by viewId with a pid beside it: viewId 12
    // passes with pid 400 and fails without. Braced name and value pairs become a JSON object, so
    // a command that is a list has to be spelled json::array().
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

TEST(ControlCommand, FieldsOfTheWrongTypeAreRefusedWithTheFieldNamed)
{
    struct Row {
        const char* command;
        const char* error;
    };
    // pid 4000000000 is above 2147483647, the most a signed 32-bit integer holds, and alert takes
    // no negative number. The long app number does not fit 64 bits, so nlohmann reads it as
    // floating point and it is refused in the same words as 1.5.
    const Row rows[] = {
        { R"({"verb":"touch","view":"2","x":"left"})", "touch: x has the wrong type: expected a number" },
        { R"({"verb":"click","viewId":"seven","pid":1})", "click: viewId has the wrong type: expected an integer" },
        { R"({"verb":"touch","viewId":12,"pid":4000000000})", "touch: pid has the wrong type: integer out of range" },
        { R"({"verb":"answer","button":"OK","alert":-1})", "answer: alert has the wrong type: integer out of range" },
        { R"({"verb":"answer","button":["OK"]})", "answer: button has the wrong type: expected a name or a whole number" },
        { R"({"verb":"launch","app":1.5})", "launch: app has the wrong type: expected a name or a whole number" },
        { R"({"verb":"launch","app":99999999999999999999999})", "launch: app has the wrong type: expected a name or a whole number" },
        { R"({"verb":"drag","view":"Help","urls":"/Applications"})", "drag: urls has the wrong type: expected an array" },
        { R"({"verb":"drag","view":"Help","urls":["/a",7]})", "drag: urls has the wrong type: expected a string" },
        { R"({"verb":"hold","modifiers":["shift"]})", "hold: modifiers has the wrong type: expected a string" },
        { R"({"verb":"answer","button":"OK","suppressed":"yes"})", "answer: suppressed has the wrong type: expected a boolean" },
        { R"({"verb":"drag","view":"Help"})", "drag needs urls" },
        { R"({"verb":"key"})", "key needs combo" },
        { R"({"verb":"click","viewId":3})", "click needs view" },
        { R"({"verb":"touch","view":"2","phase":"sideways"})", "unknown touch phase sideways" },
        { R"({"verb":"choose","paths":[]})", "choose needs paths, an array of at least one path" },
        { R"({"verb":"frobnicate"})", "unknown command frobnicate" },
        { R"({"verb":7})", "the command has no verb" },
        { R"([1,2])", "a command is a JSON object" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        // A row must itself be valid JSON: parse throws on bad text, and the test would fail
        // before the decoder is reached.
        auto decoded = decodeControlCommand(nlohmann::json::parse(row.command));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, row.error);
    }
}

TEST(ControlCommand, AHoldIsBetweenNoTimeAndAnHour)
{
    struct Row {
        const char* command;
        bool accepted;
    };
    // Both ends are allowed, so 3600 passes and 3600.5 does not. 2147483648 is one more than a
    // signed 32-bit integer holds, and 9.3e9 seconds is 9.3e18 nanoseconds, past the signed 64-bit
    // limit of about 9.22e18; both must be refused and not wrap round into the range.
    const Row rows[] = {
        { R"({"verb":"press-and-hold","view":"2","seconds":0})", true },
        { R"({"verb":"press-and-hold","view":"2","seconds":1.5})", true },
        { R"({"verb":"press-and-hold","view":"2","seconds":3600})", true },
        { R"({"verb":"press-and-hold","view":"2","seconds":3600.5})", false },
        { R"({"verb":"press-and-hold","view":"2","seconds":9.3e9})", false },
        { R"({"verb":"press-and-hold","view":"2","seconds":2147483648})", false },
        { R"({"verb":"press-and-hold","view":"2","seconds":-1})", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        auto decoded = decodeControlCommand(nlohmann::json::parse(row.command));
        EXPECT_EQ(decoded.ok(), row.accepted);
        // The message is read only when there is one; a row accepted by mistake has already been
        // reported by the comparison above.
        if (!row.accepted && !decoded) {
            EXPECT_EQ(decoded.error().message, "press-and-hold: seconds must be from 0 to 3600");
        }
    }
}

TEST(ControlCommand, DecodesItsFieldsOnce)
{
    // The field named ignored, nested arrays and all, must not get the command refused.
    auto touch = decodeControlCommand(nlohmann::json::parse(R"({"verb":"touch","viewId":12,"pid":400,"phase":"began","x":3.5,"ignored":[[[]]]})"));
    ASSERT_TRUE(touch) << touch.error().message;
    // This refers into touch, which has to outlive it. std::get throws if the verb gave another
    // command type.
    const auto& decoded = std::get<TouchCommand>(*touch);
    EXPECT_FALSE(decoded.view);
    EXPECT_EQ(decoded.viewId, 12u);
    EXPECT_EQ(decoded.pid, 400);
    EXPECT_EQ(decoded.phase, "began");
    EXPECT_EQ(decoded.x, 3.5);

    // A button, an application or a view may be named by its index: the number as its digits.
    auto answer = decodeControlCommand(nlohmann::json::parse(R"({"verb":"answer","button":1,"alert":3})"));
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(std::get<AnswerCommand>(*answer).button.text, "1");
    // Unlike the button, the alert index stays a number.
    EXPECT_EQ(std::get<AnswerCommand>(*answer).alert, 3u);

    auto activate = decodeControlCommand(nlohmann::json::parse(R"({"verb":"activate","app":"Mail"})"));
    ASSERT_TRUE(activate);
    // launch takes an app as well, so the type held is what tells the two verbs apart.
    EXPECT_TRUE(std::holds_alternative<ActivateCommand>(*activate));
    EXPECT_EQ(std::get<ActivateCommand>(*activate).app.text, "Mail");
}

TEST(ControlCommand, OnlyReadingCommandsLeaveTheSequence)
{
    // The question is put to the type and not to a decoded value, so all commands of one type get
    // the same answer.
    EXPECT_TRUE(changesNothing<StatusCommand>);
    EXPECT_TRUE(changesNothing<StateCommand>);
    EXPECT_TRUE(changesNothing<WaitSettledCommand>);
    EXPECT_FALSE(changesNothing<LaunchCommand>);
    EXPECT_FALSE(changesNothing<TouchCommand>);
    EXPECT_FALSE(changesNothing<ClickCommand>);
}

TEST(ControlCommand, AFieldNestedWithoutEndIsRefusedWithoutRecursing)
{
    // Built by hand: nothing here may recurse on it either.
    nlohmann::json deep = nlohmann::json::array();
    for (int level = 0; level < 100000; ++level) {
        nlohmann::json outer = nlohmann::json::array();
        // The inner tree is moved into the underlying array. Copying it would recurse through
        // every level built so far.
        outer.get_ref<nlohmann::json::array_t&>().push_back(std::move(deep));
        deep = std::move(outer);
    }
    nlohmann::json drag { { "verb", "drag" }, { "view", "Help" } };
    drag["urls"] = std::move(deep);
    auto decoded = decodeControlCommand(drag);
    ASSERT_FALSE(decoded);
    // urls is an array as required, but its one element is an array and not a string, so the
    // refusal is settled there, without going further down.
    EXPECT_EQ(decoded.error().message, "drag: urls has the wrong type: expected a string");
}
