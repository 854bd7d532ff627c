/*
 * Drives a Connection in three settings: over a link that answers with scripted text, with no link
 * at all, and over the link that a TestDesktop provides. A request leaves through Link::call and
 * its answer text is checked against the request before a typed reply comes out, while event text
 * enters through receive and reaches the handlers registered with onEvent. A handler stays
 * registered as long as its token is held. Tests that use Connection::shared() first set what it
 * stands for, by setShared(nullptr) or by building a desktop.
 */
#include "platform/appkit/Connection.h"
#include "platform/appkit/Event.h"
#include "protocol/InputMessages.h"
#include "protocol/WorkspaceMessages.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

using namespace protocol;
using platform::Connection;

namespace {

// A link whose system answers every request with the text a test sets.
struct ScriptedLink final : Link {
    // Returned word for word for any request, so the text itself must carry the name and id that
    // the connection expects.
    std::string answer;
    std::function<void(const std::string&)> receiver;
    base::Result<std::string> call(protocol::RequestId, const std::string&) override { return answer; }
    base::Result<void> post(const std::string&) override { return {}; }
    void setEventReceiver(std::function<void(const std::string&)> handler) override { receiver = std::move(handler); }
    bool isOpen() const override { return true; }
    void close() override { }
};

} // namespace

TEST(Connection, RejectsMalformedAnswersAndStaysUsable)
{
    auto link = std::make_shared<ScriptedLink>();
    auto connection = Connection::make(link);
    struct Case {
        std::string answer;
        std::string error;
    } cases[] = {
        { "{{{", "malformed answer to input.modifierFlags: message is not JSON" },
        { R"({"type":"reply","name":"input.modifierFlags","id":99,"body":{"flags":1}})", "answer to input.modifierFlags does not match the request" },
        { R"({"type":"reply","name":"workspace.snapshot","id":3,"body":{"flags":1}})", "answer to input.modifierFlags does not match the request" },
        { R"({"type":"event","name":"input.modifierFlags","body":{}})", "answer to input.modifierFlags does not match the request" },
        { R"({"type":"error","name":"input.modifierFlags","id":5,"message":"refused"})", "refused" },
        { R"({"type":"reply","name":"input.modifierFlags","id":6,"body":{"flags":"many"}})", "malformed reply to input.modifierFlags: flags: expected an integer" },
    };
    // A connection numbers its requests from 1, and a failed one uses up its number too: cases[2]
    // is request 3, so its id is right and only its name is wrong, and the good answer after the
    // loop must carry id 7. Adding or reordering a case shifts these ids.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        link->answer = cases[i].answer;
        auto reply = connection->request(ModifierFlagsRequest {});
        ASSERT_FALSE(reply) << cases[i].answer;
        EXPECT_EQ(reply.error().message, cases[i].error) << cases[i].answer;
    }
    link->answer = R"({"type":"reply","name":"input.modifierFlags","id":7,"body":{"flags":131072}})";
    auto reply = connection->request(ModifierFlagsRequest {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->flags, ModifierFlags::Shift);
}

TEST(Connection, RejectsMalformedEventsAndStillDeliversGoodOnes)
{
    auto connection = Connection::make(std::make_shared<ScriptedLink>());
    std::vector<std::uint64_t> pressed;
    auto token = connection->onEvent<HotKeyPressedEvent>([&](const HotKeyPressedEvent& event) { pressed.push_back(event.hotKeyIdentifier); });
    // One text for each way to be refused: not JSON, not an event, an unknown name, a missing
    // modifiers field, and a string where hotKeyIdentifier needs a number.
    const char* texts[] = {
        "garbage",
        R"({"type":"request","name":"input.hotKeyPressed","id":1,"body":{}})",
        R"({"type":"event","name":"no.such.event","body":{}})",
        R"({"type":"event","name":"input.hotKeyPressed","body":{"hotKeyIdentifier":1,"keyCode":2}})",
        R"({"type":"event","name":"input.hotKeyPressed","body":{"hotKeyIdentifier":"1","keyCode":2,"modifiers":0}})",
    };
    for (const char* text : texts)
        EXPECT_FALSE(connection->receive(text)) << text;
    EXPECT_EQ(connection->rejectedEvents(), std::size(texts));
    EXPECT_TRUE(pressed.empty());
    EXPECT_TRUE(connection->receive(toText(Envelope::event(HotKeyPressedEvent { 4, 12, 0 }))));
    EXPECT_EQ(pressed, (std::vector<std::uint64_t> { 4 }));
    // Dropping the token removes the handler; receive then returns false even for a well-formed
    // event, so its result also tells whether anyone took it.
    token.reset();
    EXPECT_FALSE(connection->receive(toText(Envelope::event(HotKeyPressedEvent { 5, 12, 0 })))) << "no handler left";
}

TEST(Connection, WithoutASystemRequestsFailAndQueriesFallBack)
{
    // shared() still returns a usable object after this, so callers need no null check: requests
    // fail and the two queries below give 0.
    Connection::setShared(nullptr);
    EXPECT_FALSE(Connection::shared().isConnected());
    EXPECT_FALSE(Connection::shared().request(WorkspaceSnapshotRequest {}));
    EXPECT_EQ(platform::Event::modifierFlags(), 0u);
    EXPECT_EQ(Connection::shared().processIdentifier(), 0);
}

TEST(Connection, EventsOfTheInProcessLinkArriveOnALaterTurnAndStopWhenTheProcessEnds)
{
    testsupport::TestDesktop desktop { testsupport::TestDesktop::Options { true } };
    auto& connection = Connection::shared();
    EXPECT_EQ(connection.processIdentifier(), *desktop.appProcess());
    using Seen = std::pair<WorkspaceNotification, std::string>;
    std::vector<Seen> events;
    auto token = connection.onEvent<ApplicationEvent>([&](const ApplicationEvent& event) {
        events.emplace_back(event.notification, event.application.bundleIdentifier.value_or("(none)"));
    });
    desktop.launch("com.example.Notes");
    // launch only queues the events; handlers run once the desktop's loop turns in runUntilIdle.
    EXPECT_TRUE(events.empty());
    desktop.runUntilIdle();
    const std::vector<Seen> expected {
        { WorkspaceNotification::DidLaunch, "com.example.Notes" },
        { WorkspaceNotification::DidDeactivate, "com.example.vantory" },
        { WorkspaceNotification::DidActivate, "com.example.Notes" },
    };
    EXPECT_EQ(events, expected) << "Notes launches, the app under test deactivates, Notes activates";

    // The token is still held here, so the silence that follows comes from the ended process and
    // not from a removed handler.
    desktop.kill(*desktop.appProcess());
    desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    EXPECT_EQ(events, expected) << "an ended process hears nothing more";
    EXPECT_FALSE(connection.isConnected());
    EXPECT_FALSE(connection.request(ModifierFlagsRequest {}));
}
