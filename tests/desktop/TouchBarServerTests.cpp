#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "protocol/TouchBarMessages.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using desktop::TouchBarServer;
using protocol::TouchInput;
using protocol::ViewNode;
using testsupport::TestDesktop;

// A bar whose root id is `id`, holding one button with id `id + 1`.
nlohmann::json barTree(protocol::ViewId id)
{
    // Identifiers follow from the root: barTree(10) has bar 10, button 11 and item 12. Tests space
    // their roots by ten so that the trees do not overlap.
    ViewNode button { id + 1, "button", { { "title", "B" } }, {} };
    ViewNode item { id + 2, "customItem", { { "identifier", "item" } }, { button } };
    return protocol::toJson(ViewNode { id, "touchBar", nlohmann::json::object(), { item } });
}

// trayTree(50, true) gives item 50 holding button 51. Without the view the item has no children,
// and the server then reports that it has none to show.
nlohmann::json trayTree(protocol::ViewId id, bool withView)
{
    ViewNode item { id, "customItem", nlohmann::json::object(), {} };
    if (withView)
        item.children.push_back(ViewNode { id + 1, "button", nlohmann::json::object(), {} });
    return protocol::toJson(item);
}

class TouchBarServerTest : public ::testing::Test {
protected:
    // Runs after the members are initialised, so the server is already installed when the two
    // applications launch.
    void SetUp() override
    {
        editor = desktop.launch("com.example.Editor");
        notes = desktop.launch("com.example.Notes");
        // Touch events for the editor are collected as the process would receive them.
        link = desktop.system().connect(editor);
        // Only the editor is linked, so events for Notes never show up in the collected texts.
        link->setEventReceiver([this](const std::string& text) { received.push_back(text); });
    }

    // The reply type follows from the message type, and a refusal comes back as a failed result
    // that tests can check.
    template<typename Message>
    base::Result<typename Message::Reply> ask(protocol::ProcessId from, const Message& message)
    {
        return desktop.system().request(from, message);
    }
    // Returns nothing because GoogleTest's ASSERT macros can only be used in functions returning
    // void.
    void present(protocol::ProcessId from, protocol::ViewId bar, const std::string& tray, std::int64_t placement = 0)
    {
        ASSERT_TRUE(ask(from, protocol::PresentSystemModalRequest { barTree(bar), placement, tray }).ok());
    }
    // Lists the visible bars from bottom to top; minimized ones are left out, though the server
    // still keeps them.
    std::vector<protocol::ViewId> stack()
    {
        std::vector<protocol::ViewId> ids;
        for (const auto& bar : server.shownBars())
            ids.push_back(bar.tree.id);
        return ids;
    }
    // Calls the server directly, without a request. The default phase begins a touch, so ending
    // one has to be asked for explicitly.
    base::Result<void> touch(protocol::ProcessId process, protocol::ViewId view, TouchInput::Phase phase = TouchInput::Phase::Began)
    {
        TouchInput input;
        input.view = view;
        input.phase = phase;
        return server.touch(process, input);
    }

    TestDesktop desktop;
    // Must stay declared after the desktop: members are initialised in declaration order, and
    // installing needs the desktop's system.
    TouchBarServer& server = TouchBarServer::install(desktop.system());
    protocol::ProcessId editor = 0;
    protocol::ProcessId notes = 0;
    std::shared_ptr<protocol::InProcessLink> link;
    std::vector<std::string> received;
};

TEST_F(TouchBarServerTest, TheStackKeepsPresentationOrderAndReplacesByTrayAndPlacement)
{
    present(editor, 10, "tray.a");
    present(notes, 20, "tray.a");
    present(editor, 30, "tray.b");
    EXPECT_EQ(stack(), (std::vector<protocol::ViewId> { 10, 20, 30 })) << "the same tray identifier in another process is another bar";

    // The same process, tray identifier and placement name the same bar, so it is replaced and
    // moves from the bottom to the top.
    present(editor, 10, "tray.a");
    EXPECT_EQ(stack(), (std::vector<protocol::ViewId> { 20, 30, 10 }));

    // Placement 1 makes a separate entry, giving 20, 30, 10, 40. Bar 50 then has the process, tray
    // and placement of bar 10 and takes its place at the top: 20, 30, 40, 50.
    present(editor, 40, "tray.a", 1);
    present(editor, 50, "tray.a");
    EXPECT_EQ(stack(), (std::vector<protocol::ViewId> { 20, 30, 40, 50 })) << "bar 10 replaced; another placement is kept";

    // Minimizing hides bar 50 without removing it: the top falls to 40 while four bars are still
    // held.
    ASSERT_TRUE(ask(editor, protocol::MinimizeSystemModalRequest { 50 }).ok());
    EXPECT_EQ(server.topBar()->tree.id, 40u);
    EXPECT_EQ(server.bars().size(), 4u);
    EXPECT_TRUE(server.bars().back().minimized);

    ASSERT_TRUE(ask(editor, protocol::DismissSystemModalRequest { 40 }).ok());
    EXPECT_FALSE(ask(editor, protocol::DismissSystemModalRequest { 40 }).ok());
    EXPECT_FALSE(ask(notes, protocol::DismissSystemModalRequest { 30 }).ok()) << "a process dismisses only its own bars";
    // Bar 50 is still held but minimized, so only 20 and 30 are visible.
    EXPECT_EQ(stack(), (std::vector<protocol::ViewId> { 20, 30 }));
}

TEST_F(TouchBarServerTest, TrayItemsArePerIdentifierAndShownWhenPresent)
{
    ASSERT_TRUE(ask(editor, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(10, true) }).ok());
    ASSERT_TRUE(ask(notes, protocol::AddSystemTrayItemRequest { "x.Lampwick", trayTree(10, false) }).ok());
    EXPECT_TRUE(server.trayItem("x.controlStrip")->hasView());
    EXPECT_FALSE(server.trayItem("x.Lampwick")->hasView());
    EXPECT_TRUE(server.controlStripItems().empty());

    ASSERT_TRUE(ask(editor, protocol::SetControlStripPresenceRequest { "x.controlStrip", true }).ok());
    EXPECT_TRUE(ask(notes, protocol::ControlStripPresenceRequest { "x.controlStrip" })->present);
    ASSERT_EQ(server.controlStripItems().size(), 1u);

    // The owner replaces its own item under the same identifier.
    ASSERT_TRUE(ask(editor, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(70, false) }).ok());
    EXPECT_EQ(server.trayItem("x.controlStrip")->tree.id, 70u);
    EXPECT_EQ(server.trayItems().size(), 2u);
}

TEST_F(TouchBarServerTest, ATrayItemBelongsToTheProcessThatAddedIt)
{
    ASSERT_TRUE(ask(editor, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(10, true) }).ok());
    ASSERT_TRUE(ask(editor, protocol::SetControlStripPresenceRequest { "x.controlStrip", true }).ok());

    struct Case {
        const char* what;
        std::function<bool()> attempt;
    };
    const std::vector<Case> cases {
        { "replace", [&] { return ask(notes, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(70, true) }).ok(); } },
        { "remove", [&] { return ask(notes, protocol::RemoveSystemTrayItemRequest { "x.controlStrip" }).ok(); } },
        { "hide", [&] { return ask(notes, protocol::SetControlStripPresenceRequest { "x.controlStrip", false }).ok(); } },
    };
    for (const auto& attack : cases) {
        SCOPED_TRACE(attack.what);
        EXPECT_FALSE(attack.attempt()) << "another process is refused";
        auto item = server.trayItem("x.controlStrip");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->process, editor);
        EXPECT_EQ(item->tree.id, 10u);
        EXPECT_EQ(server.controlStripItems().size(), 1u) << "the owner's item stays in the Control Strip";
    }

    // Once the owner has gone the identifier is free again.
    desktop.system().workspace().end(editor);
    ASSERT_TRUE(ask(notes, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(70, true) }).ok());
    EXPECT_EQ(server.trayItem("x.controlStrip")->process, notes);
    ASSERT_TRUE(ask(notes, protocol::RemoveSystemTrayItemRequest { "x.controlStrip" }).ok());
    EXPECT_FALSE(server.trayItem("x.controlStrip"));
}

TEST_F(TouchBarServerTest, ThePresentationTableIsReplacedWholeAndNeverEmpty)
{
    // The rows run in order against one server, so each builds on the table left by the row
    // before. After a rejected row the earlier table must stand: { "c": 3.0 } survives three of
    // them.
    struct Case {
        const char* name;
        std::optional<nlohmann::json> set;
        bool accepted;
        std::optional<nlohmann::json> after;
    } cases[] = {
        { "first table", nlohmann::json { { "a", 1 }, { "b", 2 } }, true, nlohmann::json { { "a", 1 }, { "b", 2 } } },
        { "replaces, not merges", nlohmann::json { { "c", 3.0 } }, true, nlohmann::json { { "c", 3.0 } } },
        { "a value that is no number", nlohmann::json { { "a", "1" } }, false, nlohmann::json { { "c", 3.0 } } },
        { "a boolean", nlohmann::json { { "a", true } }, false, nlohmann::json { { "c", 3.0 } } },
        { "not an object", nlohmann::json::array({ 1 }), false, nlohmann::json { { "c", 3.0 } } },
        { "empty object", nlohmann::json::object(), true, std::nullopt },
        { "again", nlohmann::json { { "d", 7 } }, true, nlohmann::json { { "d", 7 } } },
        { "null clears", std::nullopt, true, std::nullopt },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // One process sets the table and the other reads it, which shows that it is shared and not
        // kept per process.
        EXPECT_EQ(ask(notes, protocol::SetAppOverridesRequest { each.set }).ok(), each.accepted);
        auto reply = ask(editor, protocol::AppOverridesRequest {});
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->overrides, each.after);
        // The JSON library treats 3 and 3.0 as equal, so the comparison above would miss a float
        // turned into an integer; the type is checked separately.
        if (each.after && each.after->contains("c")) {
            EXPECT_TRUE((*reply->overrides)["c"].is_number_float());
        }
    }
}

TEST_F(TouchBarServerTest, TouchesReachOnlyWhatIsShownAndGoToTheOwner)
{
    present(editor, 10, "tray.a");
    ASSERT_TRUE(ask(editor, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(50, true) }).ok());

    // This touch is left open on purpose; its end comes further down, once another bar covers the
    // view.
    EXPECT_TRUE(touch(editor, 11).ok());
    EXPECT_FALSE(touch(notes, 11).ok()) << "view ids belong to their process";
    EXPECT_FALSE(touch(editor, 99).ok());
    EXPECT_FALSE(touch(editor, 51).ok()) << "a tray item that is not present is not on the Control Strip";
    server.setControlStripPresence("x.controlStrip", true);
    EXPECT_TRUE(touch(editor, 51).ok());

    // A touch that began goes on to its end although another bar now covers its view.
    present(notes, 20, "tray.b");
    EXPECT_FALSE(touch(editor, 12).ok()) << "a new touch on the covered bar";
    EXPECT_TRUE(touch(editor, 11, TouchInput::Phase::Ended).ok());
    // The touch is already over, so there is no open one left for a second end to close.
    EXPECT_FALSE(touch(editor, 11, TouchInput::Phase::Ended).ok());

    desktop.runUntilIdle();
    // Three touches were accepted: 11 began, 51 began and 11 ended. The refused ones must send no
    // event.
    ASSERT_EQ(received.size(), 3u);
    auto event = protocol::envelopeFromText(received.back());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, protocol::TouchEvent::name);
    EXPECT_EQ(event->body["touch"]["view"], 11);
    EXPECT_EQ(event->body["touch"]["phase"], "ended");
}

TEST_F(TouchBarServerTest, AnEndedProcessTakesItsBarsAndTrayItemsWithIt)
{
    present(editor, 10, "tray.a");
    present(notes, 20, "tray.a");
    ASSERT_TRUE(ask(editor, protocol::AddSystemTrayItemRequest { "x.controlStrip", trayTree(50, true) }).ok());
    server.setControlStripPresence("x.controlStrip", true);
    // The editor sends no dismiss or remove request, so the server itself has to drop what the
    // process owned. The bar of Notes stays, although it has the same tray identifier.
    desktop.kill(editor);
    EXPECT_EQ(stack(), std::vector<protocol::ViewId> { 20 });
    EXPECT_TRUE(server.trayItems().empty());
}

TEST_F(TouchBarServerTest, MalformedRequestsAreAnsweredWithErrorsAndTheServerGoesOn)
{
    auto deep = barTree(1);
    // Each round wraps the tree in one more bar. The three levels of barTree and 100 wrappers make
    // 103, deep enough to be refused.
    for (int level = 0; level < 100; ++level)
        deep = nlohmann::json { { "id", 1 }, { "kind", "touchBar" }, { "children", nlohmann::json::array({ deep }) } };
    // In order: a bar without an id, a root that is not a touch bar, a placement that is no
    // number, a missing tray identifier, a tree nested too deeply, and a body that is not an
    // object.
    const std::vector<nlohmann::json> bodies {
        { { "bar", { { "kind", "touchBar" } } }, { "placement", 0 }, { "trayIdentifier", "t" } },
        { { "bar", trayTree(5, true) }, { "placement", 0 }, { "trayIdentifier", "t" } },
        { { "bar", barTree(5) }, { "placement", "zero" }, { "trayIdentifier", "t" } },
        { { "bar", barTree(5) }, { "placement", 0 } },
        { { "bar", deep }, { "placement", 0 }, { "trayIdentifier", "t" } },
        nlohmann::json::array(),
    };
    for (const auto& body : bodies) {
        // Built as raw text and dispatched, because the typed request used by ask cannot express
        // most of these bodies.
        auto text = protocol::toText(protocol::Envelope::request(protocol::PresentSystemModalRequest::name, 7, body));
        auto answer = protocol::envelopeFromText(desktop.system().dispatch(editor, text));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, protocol::Envelope::Kind::Error) << body;
    }
    EXPECT_FALSE(ask(editor, protocol::UpdateTreeRequest { barTree(5) }).ok()) << "an update for a bar never presented";
    // None of the refused requests may leave a partial bar behind.
    EXPECT_TRUE(server.bars().empty());

    // Uses id 5 again, as some refused bodies did, to show that they neither reserved it nor
    // stopped the server.
    present(editor, 5, "t");
    EXPECT_EQ(stack(), std::vector<protocol::ViewId> { 5 });
}

} // namespace
