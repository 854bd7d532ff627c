/*
 * Pins down the message layer from the bottom up: encoding and decoding of typed bodies, the JSON
 * text writer and reader, the envelope around a body, and at last a test system answering whole
 * texts. The writer and reader are held to what nlohmann does, both against literal texts and
 * against nlohmann itself. Refusals are mostly compared by their exact message, and the reason for
 * a bad field travels outwards, gaining the name of the field or request around it. A change of
 * wording or of key order therefore shows up here.
 */
#include "desktop/System.h"
#include "protocol/Envelope.h"
#include "protocol/InputMessages.h"
#include "protocol/JsonParser.h"
#include "protocol/LoginItemMessages.h"
#include "protocol/TouchBarMessages.h"
#include "protocol/WorkspaceMessages.h"
#include "tests/common/Files.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace protocol;

TEST(MessageCodec, RoundTripsNestedOptionalAndEnumFields)
{
    // The bundle identifier is left unset on purpose, for the check on absent optionals below.
    ApplicationInfo info;
    info.processIdentifier = 104;
    info.bundlePath = "/r/Applications/Editor.app";
    info.activationPolicy = ActivationPolicy::Accessory;
    info.launchDate = 1.5;
    // Filled by position: applications, frontmost, menuBarOwner, token, unchanged and one more
    // optional. A member put in between would shift these values.
    WorkspaceSnapshotReply reply { { info }, 104, std::nullopt, 7, std::nullopt, std::nullopt };

    auto json = encode(reply);
    EXPECT_FALSE(json["applications"][0].contains("bundleIdentifier")) << "absent optionals are left out";
    auto decoded = decode<WorkspaceSnapshotReply>(json);
    ASSERT_TRUE(decoded);
    // Compares whole application records, so the policy and the launch date must survive the trip
    // as well.
    EXPECT_EQ(decoded->applications, reply.applications);
    EXPECT_EQ(decoded->frontmost, 104);
    EXPECT_FALSE(decoded->menuBarOwner);
}

TEST(MessageCodec, RejectsBadBodiesWithAReason)
{
    // keyCode has to be a whole number from 0 to 4294967295. 4294967296 is one past that and is
    // refused instead of wrapping to 0, and 1.5 is refused instead of being cut to 1. modifiers is
    // valid wherever it is given, so keyCode is the only fault in those rows.
    struct Case {
        const char* body;
        const char* reason;
    } cases[] = {
        { R"({})", "missing field keyCode" },
        { R"({"keyCode":"12","modifiers":0})", "keyCode: expected an integer" },
        { R"({"keyCode":-1,"modifiers":0})", "keyCode: integer out of range" },
        { R"({"keyCode":4294967296,"modifiers":0})", "keyCode: integer out of range" },
        { R"({"keyCode":1.5,"modifiers":0})", "keyCode: expected an integer" },
        { R"([1,2])", "expected an object" },
    };
    for (const auto& test : cases) {
        auto decoded = decode<RegisterHotKeyRequest>(nlohmann::json::parse(test.body));
        ASSERT_FALSE(decoded) << test.body;
        EXPECT_EQ(decoded.error().message, test.reason) << test.body;
    }
    auto decoded = decode<WorkspaceSnapshotReply>(nlohmann::json::parse(R"({"applications":[{"processIdentifier":1}]})"));
    ASSERT_FALSE(decoded);
    // The reason found inside a list element gets the name of the outer field in front; which
    // element it was is not said.
    EXPECT_EQ(decoded.error().message, "applications: missing field activationPolicy");
}

// An enumeration field takes only the values it names; any other number is refused with the
// field it was in, never cast into the enumeration.
TEST(MessageCodec, RangeChecksEnumerationFields)
{
    // Fills in the other fields with valid values, so that the policy alone can get the record
    // refused. The notification events below use it with policy 0.
    auto applicationWithPolicy = [](nlohmann::json policy) {
        return nlohmann::json { { "processIdentifier", 1 }, { "activationPolicy", std::move(policy) }, { "hidden", false },
            { "active", false }, { "terminated", false } };
    };
    // A null reason marks a value that must be accepted.
    struct Case {
        nlohmann::json policy;
        const char* reason;
    } const policies[] = {
        { 0, nullptr },
        { 1, nullptr },
        { 2, nullptr },
        { 3, "activationPolicy: unknown value 3" },
        { 7, "activationPolicy: unknown value 7" },
        { -1, "activationPolicy: unknown value -1" },
        { 4294967296, "activationPolicy: integer out of range" },
        { "1", "activationPolicy: expected an integer" },
    };
    for (const auto& test : policies) {
        auto decoded = decode<ApplicationInfo>(applicationWithPolicy(test.policy));
        if (!test.reason) {
            ASSERT_TRUE(decoded) << test.policy << ": " << decoded.error().message;
            // The number must come through unchanged, as 0, 1 or 2, and not merely be accepted.
            EXPECT_EQ(static_cast<int>(decoded->activationPolicy), test.policy.get<int>());
            continue;
        }
        // Two checks are told apart by their messages: 4294967296 does not fit the integer and is
        // out of range, while 3, 7 and -1 fit but name no policy.
        ASSERT_FALSE(decoded) << test.policy;
        EXPECT_EQ(decoded.error().message, test.reason) << test.policy;
    }

    struct NotificationCase {
        int raw;
        bool known;
    } const notifications[] = { { 0, true }, { 5, true }, { 6, false }, { -1, false } };
    // 0 and 5 are accepted and their outer neighbours -1 and 6 are not, so an added notification
    // value means moving the upper bound here.
    for (const auto& test : notifications) {
        nlohmann::json event { { "notification", test.raw }, { "application", applicationWithPolicy(0) } };
        auto decoded = decode<ApplicationEvent>(event);
        EXPECT_EQ(decoded.ok(), test.known) << test.raw;
        if (!test.known) {
            EXPECT_EQ(decoded.error().message, "notification: unknown value " + std::to_string(test.raw));
        }
    }
}

// A message written straight to text reads as the same text nlohmann writes for its value:
// keys in order, absent optionals left out, numbers and bad UTF-8 as nlohmann has them.
TEST(MessageCodec, TextEncodingIsTheTextOfTheEncodedValue)
{
    // The byte ff is not valid UTF-8 and must come out as the replacement character, bytes ef bf
    // bd. The environment is given as B, A and must be written as A, B.
    LaunchApplicationRequest launch { "/A\"pp\xff.app", 3, { { "-a" }, { { "B", "2" }, { "A", "1" } } } };
    ApplicationInfo info;
    info.processIdentifier = 104;
    // c3 a9 is one valid two-byte character, so it passes through unescaped, unlike the stray ff
    // above.
    info.localizedName = "Caf\xc3\xa9";
    info.activationPolicy = ActivationPolicy::Accessory;
    // A whole floating-point number keeps its fraction in the text: 1.0, not 1.
    info.launchDate = 1.0;
    WorkspaceSnapshotReply snapshot { { info }, std::nullopt, 104, 9, true, std::nullopt };
    PresentSystemModalRequest present { { { "id", 1 }, { "kind", "touchBar" }, { "properties", { { "alphaValue", 0.5 } } } }, -1, "t" };
    // Each row sets the directly written text beside a literal and beside the encoded value. The
    // literal catches a change that both encoders share; the value catches one that only the
    // direct writer makes.
    const struct {
        std::string text;
        std::string expected;
        nlohmann::json value;
    } cases[] = {
        { encodeText(launch), "{\"bundlePath\":\"/A\\\"pp\xef\xbf\xbd.app\",\"configuration\":{\"arguments\":[\"-a\"],\"environment\":{\"A\":\"1\",\"B\":\"2\"}},\"options\":3}",
            encode(launch) },
        { encodeText(snapshot),
            "{\"applications\":[{\"activationPolicy\":1,\"active\":false,\"hidden\":false,\"launchDate\":1.0,\"localizedName\":\"Caf\xc3\xa9\",\"processIdentifier\":104,"
            "\"terminated\":false}],\"menuBarOwner\":104,\"token\":9,\"unchanged\":true}",
            encode(snapshot) },
        { encodeText(present), R"({"bar":{"id":1,"kind":"touchBar","properties":{"alphaValue":0.5}},"placement":-1,"trayIdentifier":"t"})", encode(present) },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.text, test.expected);
        // Arguments are no indentation, a space as the unused indent character, no escaping of
        // non-ASCII, and replacement of bad UTF-8. With the default error handler, dump throws on
        // the ff byte.
        EXPECT_EQ(test.text, test.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// Values are written by our own walk, with nlohmann's serializer for the hard cases; the text
// must be nlohmann's to the byte.
TEST(MessageCodec, ValuesAreWrittenAsNlohmannWritesThem)
{
    const struct {
        nlohmann::json value;
        const char* text;
    } cases[] = {
        { { { "b", { 1, -2, 18446744073709551615ull } }, { "a", nlohmann::json::object() }, { "c", nlohmann::json::array() } },
            R"({"a":{},"b":[1,-2,18446744073709551615],"c":[]})" },
        { { 1.0, -0.0, 0.5, 1e300, std::nan(""), std::numeric_limits<double>::infinity() }, "[1.0,-0.0,0.5,1e+300,null,null]" },
        { { { "caf\xc3\xa9", "tab\there \"q\" \\ \x01" } }, "{\"caf\xc3\xa9\":\"tab\\there \\\"q\\\" \\\\ \\u0001\"}" },
        { { "bad \xff byte", true, false, nullptr, "x\x1fy", "\x7f" }, "[\"bad \xef\xbf\xbd byte\",true,false,null,\"x\\u001fy\",\"\x7f\"]" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(detail::jsonText(test.value), test.text);
        EXPECT_EQ(detail::jsonText(test.value), test.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// Decoding a body the caller gives up moves a tree out of it and reads the same as decoding a
// body the caller keeps, refusals included.
TEST(MessageCodec, DecodingASpentBodyReadsAsDecodingAKeptOne)
{
    // One body with a tree, one with null, one with the field missing and one that is no object.
    // The test does not say which are accepted, only that both ways of decoding agree.
    const char* bodies[] = {
        R"({"tree":{"id":4,"kind":"touchBar","children":[{"id":5,"kind":"button"}]}})",
        R"({"tree":null})",
        R"({})",
        R"([])",
    };
    for (const char* text : bodies) {
        auto kept = nlohmann::json::parse(text);
        auto fromKept = decode<UpdateTreeRequest>(kept);
        // The temporary is what selects decoding from a given-up body; passing kept again would
        // test the same path twice. The text is parsed anew so the two decodes share nothing.
        auto fromSpent = decode<UpdateTreeRequest>(nlohmann::json::parse(text));
        ASSERT_EQ(fromKept.ok(), fromSpent.ok()) << text;
        if (fromKept)
            EXPECT_EQ(fromKept->tree, fromSpent->tree) << text;
        else
            EXPECT_EQ(fromKept.error().message, fromSpent.error().message) << text;
    }
    auto overrides = decode<SetAppOverridesRequest>(nlohmann::json::parse(R"({"overrides":{"com.example.a":2}})"));
    // The second half makes sure the optional is filled before the next line reads through it.
    ASSERT_TRUE(overrides && overrides->overrides);
    EXPECT_EQ((*overrides->overrides)["com.example.a"], 2);
    // An explicit null reads as the field being absent.
    EXPECT_FALSE(decode<SetAppOverridesRequest>(nlohmann::json::parse(R"({"overrides":null})"))->overrides);
}

// Messages are read by a faster reader than nlohmann's, which must still read every text as
// nlohmann does: the kind of each number included, since ids are checked to be unsigned.
TEST(JsonParser, ReadsTextsAsNlohmannDoes)
{
    using Kind = nlohmann::json::value_t;
    // 18446744073709551616 is one past the unsigned 64-bit range and -9223372036854775809 one
    // below the signed range, so both become floating point, but 1e400 is past a double and is
    // refused. The innermost value counts towards the depth: 256 empty arrays pass, while 256
    // arrays around -0 make 257 levels and fail. An object, 254 arrays and a string make exactly
    // 256. Brackets inside a string do not count. The text with a NUL is given its length, 5,
    // since it would otherwise end at the NUL.
    const struct {
        std::string text;
        bool accepted;
        Kind kind;
    } cases[] = {
        { "0", true, Kind::number_unsigned },
        { "-0", true, Kind::number_integer },
        { "[1,-0]", true, Kind::array },
        { "-0.0", true, Kind::number_float },
        { "-5", true, Kind::number_integer },
        { "18446744073709551615", true, Kind::number_unsigned },
        { "18446744073709551616", true, Kind::number_float },
        { "-9223372036854775809", true, Kind::number_float },
        { "1e400", false, Kind::discarded },
        { "\xEF\xBB\xBF{}", true, Kind::object },
        // Nesting is bounded at 256, on either reader (a "-0" sends the text to nlohmann).
        { std::string(2000, '[') + std::string(2000, ']'), false, Kind::discarded },
        { std::string(100000, '[') + std::string(100000, ']'), false, Kind::discarded },
        { std::string(256, '[') + std::string(256, ']'), true, Kind::array },
        { std::string(257, '[') + std::string(257, ']'), false, Kind::discarded },
        { std::string(255, '[') + "-0" + std::string(255, ']'), true, Kind::array },
        { std::string(257, '[') + "-0" + std::string(257, ']'), false, Kind::discarded },
        { "{\"a\":" + std::string(254, '[') + "\"]]]\"" + std::string(254, ']') + "}", true, Kind::object },
        { "{\"a\":" + std::string(255, '[') + "\"]]]\"" + std::string(255, ']') + "}", false, Kind::discarded },
        { "{\"a\":" + std::string(256, '[') + std::string(256, ']') + "}", false, Kind::discarded },
        { std::string(256, '[') + "-0" + std::string(256, ']'), false, Kind::discarded },
        { R"("\ud800")", false, Kind::discarded },
        { R"("\ud83d\ude00")", true, Kind::string },
        { "\"\xff\"", false, Kind::discarded },
        { std::string("[1,\0]", 5), false, Kind::discarded },
        { "[1,]", false, Kind::discarded },
        { "1 2", false, Kind::discarded },
        { "", false, Kind::discarded },
    };
    for (const auto& test : cases) {
        auto parsed = parseJson(test.text);
        // Texts run up to 200000 characters, so a failure prints only the first 40. The kind in a
        // refused row is a filler and is not compared.
        ASSERT_EQ(parsed.has_value(), test.accepted) << test.text.substr(0, 40);
        if (parsed) {
            EXPECT_EQ(parsed->type(), test.kind) << test.text.substr(0, 40);
        }
    }
    // The loop sees only the outermost kind, so the -0 inside the array is checked here.
    EXPECT_EQ(parseJson("[1,-0]")->at(1).type(), Kind::number_integer);
    EXPECT_EQ(parseJson(R"({"a":1,"a":2})")->at("a"), 2) << "a repeated key keeps its last value";
    // The surrogate pair joins into one character: 10000 + (3d << 10) + 200 in hex is 1f600, which
    // is four bytes in UTF-8.
    EXPECT_EQ(parseJson(R"("\ud83d\ude00")")->get<std::string>(), "\xF0\x9F\x98\x80");
}

// nlohmann stops at a NUL byte as at the end of its input, and read a number, five NULs and a
// whole message after them as the number; the message reader refuses any text holding one,
// whatever comes after it and however deep that nests.
TEST(JsonParser, RefusesTextsHoldingNulBytes)
{
    auto found = testsupport::readFixture("desktop", "number-then-nul-bytes-then-deep-bar.txt");
    // Fixes the length of the fixture, since the code below relies on how it is laid out.
    ASSERT_EQ(found.size(), 599u);
    auto shallow = found;
    auto run = shallow.find(std::string(300, '['));
    ASSERT_NE(run, std::string::npos);
    // Erases the whole run of opening brackets, however much longer than 300 it is, leaving the
    // same message without its deep nesting. That way a refusal of shallow can only come from its
    // NULs.
    shallow.erase(run, shallow.find_first_not_of('[', run) - run);
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal; as plain C strings they would end at their
    // first NUL and test something else. NULs are tried after a number, between values, alone and
    // inside strings.
    const std::string texts[] = {
        found,
        shallow,
        "3\0"s,
        "3\0\0\0\0\0"s,
        "{}\0{}"s,
        "[1]\0["s,
        "\0"s,
        "[\"a\0\"]"s,
        "\"\0\""s,
        std::string(300, '[') + std::string(300, ']') + "\0"s,
    };
    for (const auto& text : texts) {
        // PrintToString makes the NULs visible in the failure message.
        EXPECT_FALSE(parseJson(text)) << testing::PrintToString(text.substr(0, 40));
        EXPECT_FALSE(envelopeFromText(text)) << testing::PrintToString(text.substr(0, 40));
    }
    // What comes before the NULs, and the message after them once its nesting is within the
    // bound, are read.
    EXPECT_EQ(parseJson("3"), nlohmann::json(3));
    // Skips 6 bytes, the digit 3 and the five NULs, so that the message itself comes first.
    ASSERT_TRUE(envelopeFromText(shallow.substr(6)));
    EXPECT_EQ(envelopeFromText(shallow.substr(6))->name, "touchBar.presentSystemModal");
}

TEST(Envelope, RejectsMalformedTexts)
{
    // After the texts that are no JSON object come envelopes with one fault: no type, no name, an
    // empty name, a request without an id, a negative id, a body that is a list, an error without
    // a message, and an unknown type.
    const char* texts[] = {
        "",
        "not json",
        "{\"type\":\"request\",\"name\":\"x\"",
        "[]",
        R"({"name":"x","id":1,"body":{}})",
        R"({"type":"request","id":1,"body":{}})",
        R"({"type":"request","name":"","id":1,"body":{}})",
        R"({"type":"request","name":"x","body":{}})",
        R"({"type":"request","name":"x","id":-3,"body":{}})",
        R"({"type":"request","name":"x","id":1,"body":[]})",
        R"({"type":"error","name":"x","id":1})",
        R"({"type":"shout","name":"x","body":{}})",
    };
    for (const char* text : texts) {
        auto envelope = envelopeFromText(text);
        ASSERT_FALSE(envelope) << text;
        // Only the presence of a reason is required here, not its wording.
        EXPECT_FALSE(envelope.error().message.empty()) << text;
    }
    // The good case beside the bad ones: an event carries no id and still reads back equal.
    auto event = Envelope::event(HotKeyPressedEvent { 3, 12, ModifierFlags::Command });
    auto decoded = envelopeFromText(toText(event));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, event);
}

TEST(Envelope, TextHasItsKeysSortedAndBadUtf8Replaced)
{
    // The body is given as b, a and must be written as a, b. The outer keys are sorted too: body,
    // id, name, type.
    auto request = Envelope::request("workspace.snapshot", 7, { { "b", { 1, 2 } }, { "a", "x\"y" } });
    const struct {
        Envelope envelope;
        const char* text;
    } cases[] = {
        { request, R"({"body":{"a":"x\"y","b":[1,2]},"id":7,"name":"workspace.snapshot","type":"request"})" },
        { Envelope::reply(request, { { "name", "Caf\xff" }, { "empty", nlohmann::json::object() } }),
            "{\"body\":{\"empty\":{},\"name\":\"Caf\xef\xbf\xbd\"},\"id\":7,\"name\":\"workspace.snapshot\",\"type\":\"reply\"}" },
        { Envelope::event("touchBar.touch", { { "view", 3 } }), R"({"body":{"view":3},"name":"touchBar.touch","type":"event"})" },
        { Envelope::error("workspace.snapshot", 9, "no such"), R"({"id":9,"message":"no such","name":"workspace.snapshot","type":"error"})" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(toText(test.envelope), test.text);
        auto decoded = envelopeFromText(test.text);
        ASSERT_TRUE(decoded) << test.text;
        // An error has no body in its text and must decode to an empty object, hence the default.
        // The expected body is parsed from the text, so in the reply row it holds the replacement
        // character and not the original ff.
        EXPECT_EQ(decoded->body, nlohmann::json::parse(test.text).value("body", nlohmann::json::object())) << test.text;
    }
    // Decoding from a value the caller keeps leaves that value whole.
    auto json = nlohmann::json::parse(R"({"body":{"view":3},"name":"touchBar.touch","type":"event"})");
    // Kept to compare with afterwards: had envelopeFromJson moved the body out of json, the two
    // would differ.
    auto copy = json;
    ASSERT_TRUE(envelopeFromJson(json));
    EXPECT_EQ(json, copy);
}

// The system's end: every bad request gets an error envelope, and the system goes on answering.
TEST(SystemDispatch, AnswersMalformedRequestsWithErrorsAndKeepsServing)
{
    testsupport::TestDesktop desktop;
    auto& system = desktop.system();
    auto pid = desktop.launch("com.example.Editor");

    // The rows fail at successive stages: text that is not JSON, an envelope that is no request, a
    // name nobody handles, and a body that does not decode. In the last stage the codec's own
    // reason follows the word malformed and the request name.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        { "garbage", "message is not JSON" },
        { R"({"type":"event","name":"input.modifierFlags","body":{}})", "expected a request" },
        { R"({"type":"request","name":"no.such","id":7,"body":{}})", "unknown request no.such" },
        { R"({"type":"request","name":"workspace.hideApplication","id":8,"body":{}})", "malformed workspace.hideApplication: missing field processIdentifier" },
        { R"({"type":"request","name":"workspace.hideApplication","id":9,"body":{"processIdentifier":"x"}})",
            "malformed workspace.hideApplication: processIdentifier: expected an integer" },
    };
    for (const auto& test : cases) {
        // dispatch takes text and returns text, so the answer itself has to be a readable envelope
        // even when the request was not.
        auto answer = envelopeFromText(system.dispatch(pid, test.text));
        ASSERT_TRUE(answer) << test.text;
        EXPECT_EQ(answer->kind, Envelope::Kind::Error) << test.text;
        EXPECT_EQ(answer->message, test.message) << test.text;
    }
    // Sent to the same system from the same process after all the bad requests, to show that none
    // of them stopped it. The reply must carry the request's id, 11.
    auto answer = envelopeFromText(system.dispatch(pid, toText(Envelope::request(ModifierFlagsRequest {}, 11))));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Envelope::Kind::Reply);
    EXPECT_EQ(answer->id, 11u);
}
