#include "desktop/System.h"
#include "protocol/Envelope.h"
#include "protocol/InputMessages.h"
#include "protocol/SessionMessages.h"
#include "protocol/WorkspaceMessages.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(MessageCodec, RoundTripsNestedOptionalAndEnumFields)
{
    ApplicationInfo info;
    info.processIdentifier = 104;
    info.bundlePath = "/r/Applications/Editor.app";
    info.activationPolicy = ActivationPolicy::Accessory;
    info.launchDate = 1.5;
    WorkspaceSnapshotReply reply { { info }, 104, std::nullopt };

    auto json = encode(reply);
    EXPECT_FALSE(json["applications"][0].contains("bundleIdentifier")) << "absent optionals are left out";
    auto decoded = decode<WorkspaceSnapshotReply>(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->applications, reply.applications);
    EXPECT_EQ(decoded->frontmost, 104);
    EXPECT_FALSE(decoded->menuBarOwner);
}

TEST(MessageCodec, RejectsBadBodiesWithAReason)
{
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
        std::string error;
        EXPECT_FALSE(decode<RegisterHotKeyRequest>(nlohmann::json::parse(test.body), &error)) << test.body;
        EXPECT_EQ(error, test.reason) << test.body;
    }
    std::string error;
    EXPECT_FALSE(decode<WorkspaceSnapshotReply>(nlohmann::json::parse(R"({"applications":[{"processIdentifier":1}]})"), &error));
    EXPECT_EQ(error, "applications: missing field activationPolicy");
}

TEST(Envelope, RejectsMalformedTexts)
{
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
        std::string error;
        EXPECT_FALSE(envelopeFromText(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    auto event = Envelope::event(HotKeyPressedEvent { 3, 12, ModifierFlags::Command });
    EXPECT_EQ(envelopeFromText(toText(event)), event);
}

// The system's end: every bad request gets an error envelope, and the system goes on answering.
TEST(SystemDispatch, AnswersMalformedRequestsWithErrorsAndKeepsServing)
{
    testsupport::TestDesktop desktop;
    auto& system = desktop.system();
    auto pid = desktop.launch("com.example.Editor");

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
        auto answer = envelopeFromText(system.dispatch(pid, test.text));
        ASSERT_TRUE(answer) << test.text;
        EXPECT_EQ(answer->kind, Envelope::Kind::Error) << test.text;
        EXPECT_EQ(answer->message, test.message) << test.text;
    }
    auto answer = envelopeFromText(system.dispatch(pid, toText(Envelope::request(ModifierFlagsRequest {}, 11))));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Envelope::Kind::Reply);
    EXPECT_EQ(answer->id, 11u);
}
