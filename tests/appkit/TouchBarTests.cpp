/*
 * Drives the Touch Bar classes from the application side and checks what reaches the system side
 * through a test driver. The fixture starts one app on a test desktop and gives its bars a shared
 * delegate, whose items come from closures that each test registers by identifier. A typical test
 * registers makers, builds a bar with barWith, presents it, and then reads the shown tree or sends
 * touches that come back as control actions. Presented bars form a stack with one shown at a time,
 * so the order of present, minimize and dismiss calls decides what the driver sees.
 */
#include "desktop/TouchBarServer.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/GroupTouchBarItem.h"
#include "platform/appkit/PressGestureRecognizer.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarClient.h"
#include "protocol/TouchBarMessages.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TouchBarDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using platform::CustomTouchBarItem;
using platform::TouchBar;
using testsupport::TestDesktop;

// Makes a button item for every identifier it knows, and counts what it was asked.
class Delegate : public platform::TouchBarDelegate {
public:
    // Keyed by item identifier. The closures often capture locals of the test by reference while
    // the delegate belongs to the fixture, so no item may be asked for after the test body has
    // returned.
    std::map<std::string, std::function<std::shared_ptr<platform::TouchBarItem>()>> makers;
    // Identifiers in the order they were asked for, repeats included, so a test can prove that a
    // second presentation asked for nothing.
    std::vector<std::string> asked;

    std::shared_ptr<platform::TouchBarItem> touchBarMakeItemForIdentifier(TouchBar&, const std::string& identifier) override
    {
        // Recorded before the lookup, so identifiers without a maker are counted too.
        asked.push_back(identifier);
        auto maker = makers.find(identifier);
        // Null tells the bar that there is no such item, and the bar then leaves it out of its
        // tree.
        return maker == makers.end() ? nullptr : maker->second();
    }
};

// A test that keeps its own pointer to the view can go on changing it after the item is shown.
std::shared_ptr<CustomTouchBarItem> itemWithView(const std::string& identifier, std::shared_ptr<platform::View> view)
{
    auto item = std::make_shared<CustomTouchBarItem>(identifier);
    item->setView(std::move(view));
    return item;
}

class TouchBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = desktop.startApp();
    }
    // One test sets the presence function pointers to null. They are not part of the fixture, so
    // without this the null values would carry over into later tests of the same process.
    void TearDown() override { platform::restoreControlStripPresenceFunctions(); }

    // All bars of a test share the one delegate, and with it the makers and the list of asked
    // identifiers. An empty list gives a bar without items, which is enough for tests about
    // stacking.
    std::shared_ptr<TouchBar> barWith(std::vector<std::string> identifiers)
    {
        auto bar = std::make_shared<TouchBar>();
        bar->setDelegate(delegate);
        bar->setDefaultItemIdentifiers(std::move(identifiers));
        return bar;
    }

    TestDesktop desktop;
    // Initialized from desktop, so it has to stay declared after it: members are set up in
    // declaration order.
    testsupport::TouchBarDriver driver = desktop.touchBar();
    protocol::ProcessId app = 0;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(TouchBarTest, PresentingAsksTheDelegateOnceAndTheSystemFollowsLiveChanges)
{
    auto button = platform::Button::buttonWithTitle("One", nullptr);
    delegate->makers["a"] = [&] { return itemWithView("a", button); };
    // Three identifiers give two children. The fixed space becomes a "space" node without the
    // delegate being asked, and "unknown" is asked for but yields nothing.
    auto bar = barWith({ "a", std::string(platform::TouchBarItemIdentifierFixedSpaceSmall), "unknown" });
    TouchBar::presentSystemModalTouchBar(bar, 0, "tray.a");

    auto shown = driver.shownBar();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->process, app);
    EXPECT_EQ(shown->trayIdentifier, "tray.a");
    ASSERT_EQ(shown->tree.children.size(), 2u);
    EXPECT_EQ(shown->tree.children[0].properties["identifier"], "a");
    EXPECT_EQ(shown->tree.children[1].kind, "space");
    EXPECT_EQ(delegate->asked, (std::vector<std::string> { "a", "unknown" }));

    // The button is changed directly, with no call on the item or the bar. The value set through
    // the animator is expected in full, not as a step on the way to 0.25.
    button->setTitle("Two");
    button->animator().setAlphaValue(0.25);
    TouchBar::presentSystemModalTouchBar(bar, 0, "tray.a");
    auto title = driver.findTitle("Two");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("alphaValue"), 0.25);
    EXPECT_EQ(delegate->asked.size(), 2u) << "presenting again asks for nothing new";
    // The same bar under the same tray identifier does not stack a second time.
    EXPECT_EQ(driver.shownBars().size(), 1u);
}

namespace {

// Counts how often its part of a tree is built.
class CountingView : public platform::View {
public:
    // Mutable because the tree is built through const methods.
    mutable int built = 0;

protected:
    // Runs when this view's own node is built, which makes it a measure of tree builds. The base
    // call has to stay, since the test also reads the view's ordinary alphaValue from the tree.
    void addProperties(protocol::ViewProperties& properties) const override
    {
        ++built;
        View::addProperties(properties);
    }
};

} // namespace

// A presented tree is built again only after something changed, and sent only when it differs.
TEST_F(TouchBarTest, APresentedTreeIsRebuiltOnlyAfterAChange)
{
    auto shown = std::make_shared<CountingView>();
    delegate->makers["a"] = [&] { return itemWithView("a", shown); };
    auto bar = barWith({ "a" });
    // Counts every update request the app has sent so far, not just those of the current step.
    auto updates = [&] { return std::count(desktop.appRequests().begin(), desktop.appRequests().end(), protocol::UpdateTreeRequest::name); };
    // Both numbers are running totals, so a step that causes no work repeats the numbers of the
    // step before it. The text in change names the step when a check fails.
    struct Step {
        const char* change;
        std::function<void()> make;
        int built;
        long updates;
    };
    // The first presentation builds the tree once and carries it along, so no update follows.
    // Setting alpha to 0.5 costs one build and one update. Going to 0.25 and back to 0.5 within
    // one turn costs a third build, but the result equals what was last sent, so updates stay at
    // 1.
    const Step steps[] = {
        { "presented", [&] { TouchBar::presentSystemModalTouchBar(bar, 0, "tray.a"); }, 1, 0 },
        { "a turn with nothing changed", [] {}, 1, 0 },
        { "a view on no bar released", [] { (void)std::make_shared<platform::View>(); }, 1, 0 },
        { "the shown view changed", [&] { shown->setAlphaValue(0.5); }, 2, 1 },
        { "a turn after that", [] {}, 2, 1 },
        { "changed and changed back", [&] { shown->setAlphaValue(0.25); shown->setAlphaValue(0.5); }, 3, 1 },
        // Presenting sends the tree it builds; the mirroring that the change had scheduled
        // finds nothing newer.
        { "changed, then presented again", [&] { shown->setAlphaValue(0.75); TouchBar::presentSystemModalTouchBar(bar, 0, "tray.a"); }, 4, 1 },
    };
    // The steps share one view and one bar, so they cannot be reordered or run alone without new
    // totals.
    for (const auto& step : steps) {
        step.make();
        // Mirroring is scheduled rather than done inside the setter. The loop has to run dry
        // before the counts mean anything, and two changes made in one step are then seen as one.
        desktop.runUntilIdle();
        EXPECT_EQ(shown->built, step.built) << step.change;
        EXPECT_EQ(updates(), step.updates) << step.change;
    }
    ASSERT_TRUE(driver.shownBar());
    // The update count did not move in the last step, so this shows that the new alpha arrived
    // with the presentation itself.
    EXPECT_EQ(driver.shownBar()->tree.find(shown->viewId())->properties["alphaValue"], 0.75);
}

TEST_F(TouchBarTest, ChangingAnImageAlreadyShownReachesTheSystem)
{
    auto icon = platform::Image::initByReferencingFile("/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/SidebarApplicationsFolder.icns");
    ASSERT_TRUE(icon->isValid());
    auto button = platform::Button::buttonWithImage(icon, nullptr);
    delegate->makers["icon"] = [&] { return itemWithView("icon", button); };
    TouchBar::presentSystemModalTouchBar(barWith({ "icon" }), 0, "tray.icon");
    // The width before any edit, so that the 20 expected below can only come from setSize.
    ASSERT_EQ(driver.findKind("button")->property("image")["width"], 4);

    // Only the image object is touched. The button showing it has to notice, because the bar is
    // not presented again and no setter of the button is called.
    icon->setSize({ 20, 20 });
    icon->setTemplate(true);
    icon->setAccessibilityDescription("Applications");
    auto image = driver.findKind("button")->property("image");
    EXPECT_EQ(image["width"], 20);
    EXPECT_EQ(image["height"], 20);
    EXPECT_EQ(image["template"], true);
    EXPECT_EQ(image["accessibilityDescription"], "Applications");
}

TEST_F(TouchBarTest, ABarClosedByTheSystemStaysWithItsOwnerAndCanBePresentedAgain)
{
    auto lower = barWith({});
    auto upper = barWith({});
    TouchBar::presentSystemModalTouchBar(lower, 0, "tray.lower");
    TouchBar::presentSystemModalTouchBar(upper, 0, "tray.upper");
    // Closes the bar on top, which is upper, and so uncovers lower.
    ASSERT_TRUE(driver.closeShownBar());
    EXPECT_EQ(driver.shownBar()->tree.id, lower->viewId());
    EXPECT_TRUE(platform::TouchBarClient::shared().isPresented(*upper)) << "the owner is not told";

    // Minimizing what the system no longer holds changes nothing; presenting brings it back.
    TouchBar::minimizeSystemModalTouchBar(upper);
    EXPECT_EQ(driver.shownBar()->tree.id, lower->viewId());
    TouchBar::presentSystemModalTouchBar(upper, 0, "tray.upper");
    EXPECT_EQ(driver.shownBar()->tree.id, upper->viewId());

    // With upper gone only lower is left: the first close succeeds and the second finds nothing to
    // close.
    TouchBar::dismissSystemModalTouchBar(upper);
    ASSERT_TRUE(driver.closeShownBar());
    EXPECT_FALSE(driver.closeShownBar());
}

TEST_F(TouchBarTest, GroupsShowTheirOwnBarAndItsDelegateItems)
{
    delegate->makers["group"] = [&] {
        auto group = std::make_shared<platform::GroupTouchBarItem>("group");
        // The inner bar comes from barWith as well, so its "star" and "title" items are looked up
        // in the same makers as the group itself.
        group->setGroupTouchBar(barWith({ "star", std::string(platform::TouchBarItemIdentifierFixedSpaceSmall), "title" }));
        return group;
    };
    delegate->makers["star"] = [] { return itemWithView("star", platform::Button::checkboxWithTitle("", nullptr)); };
    delegate->makers["title"] = [] { return itemWithView("title", platform::Button::buttonWithTitle("Editor", nullptr)); };
    auto bar = barWith({ "group" });
    bar->setPrincipalItemIdentifier("group");
    TouchBar::presentSystemModalTouchBar(bar, 0, "tray.context");

    auto shown = driver.shownBar();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tree.properties["principalItemIdentifier"], "group");
    // The result includes the root, which is why two bars are expected: index 0 is the outer bar
    // and index 1 the group's own.
    auto inner = testsupport::TouchBarDriver::descendants(shown->tree, "touchBar");
    ASSERT_EQ(inner.size(), 2u);
    // The star, the fixed space and the title.
    EXPECT_EQ(inner[1].children.size(), 3u);
    EXPECT_TRUE(driver.findTitle("Editor"));
    EXPECT_TRUE(driver.findItem("star"));
}

TEST_F(TouchBarTest, StackMinimizeDismissAndReplacement)
{
    auto first = barWith({});
    auto second = barWith({});
    TouchBar::presentSystemModalTouchBar(first, 0, "tray.first");
    TouchBar::presentSystemModalTouchBar(second, 0, "tray.second");
    EXPECT_EQ(driver.shownBar()->tree.id, second->viewId());

    // Presenting the lower bar again brings it to the top.
    TouchBar::presentSystemModalTouchBar(first, 0, "tray.first");
    EXPECT_EQ(driver.shownBar()->tree.id, first->viewId());

    // Minimizing takes the bar off the display but not out of the system: second is shown, while
    // allBars still holds two.
    TouchBar::minimizeSystemModalTouchBar(first);
    EXPECT_EQ(driver.shownBar()->tree.id, second->viewId());
    EXPECT_EQ(driver.allBars().size(), 2u);

    // A bar forgotten by its owner and replaced under the same tray identifier goes.
    auto replacement = barWith({});
    TouchBar::presentSystemModalTouchBar(replacement, 0, "tray.second");
    // The replacement took the place of second under "tray.second", so the two bars are the
    // minimized first and the replacement.
    EXPECT_EQ(driver.allBars().size(), 2u);
    EXPECT_EQ(driver.shownBar()->tree.id, replacement->viewId());

    TouchBar::dismissSystemModalTouchBar(replacement);
    // This bar is still minimized, so dismissing has to work for a bar that is not shown.
    TouchBar::dismissSystemModalTouchBar(first);
    EXPECT_TRUE(driver.allBars().empty());
    EXPECT_FALSE(platform::TouchBarClient::shared().isPresented(*first));
}

TEST_F(TouchBarTest, TrayItemsAndControlStripPresence)
{
    int taps = 0;
    auto item = itemWithView("com.example.vantory.controlStrip", platform::Button::buttonWithImage(platform::Image::imageNamed(platform::ImageNameFlowViewTemplate), [&](platform::Button&) { ++taps; }));
    // Has no view on purpose: the tray has to list such an item and report that it lacks one.
    auto bare = std::make_shared<CustomTouchBarItem>("com.example.vantory.Lampwick");
    platform::TouchBarItem::addSystemTrayItem(item);
    platform::TouchBarItem::addSystemTrayItem(bare);
    ASSERT_EQ(driver.trayItems().size(), 2u);
    EXPECT_TRUE(driver.trayItem("com.example.vantory.controlStrip")->hasView());
    EXPECT_FALSE(driver.trayItem("com.example.vantory.Lampwick")->hasView());

    // Not present in the Control Strip yet, so it cannot be touched.
    EXPECT_FALSE(platform::DFRElementGetControlStripPresenceForIdentifier(item->identifier()));
    EXPECT_FALSE(driver.findKind("button"));
    // Presence is switched by identifier, not through the item object, and only after it can the
    // driver find the item's button.
    platform::DFRElementSetControlStripPresenceForIdentifier(item->identifier(), true);
    EXPECT_TRUE(platform::DFRElementGetControlStripPresenceForIdentifier(item->identifier()));
    auto button = driver.findKind("button");
    ASSERT_TRUE(button);
    EXPECT_TRUE(driver.touch(*button).ok());
    EXPECT_EQ(taps, 1);

    platform::TouchBarItem::removeSystemTrayItem(item);
    EXPECT_FALSE(driver.trayItem(item->identifier()));
    // Uses the button found before the removal. A touch aimed at a view that is gone has to fail
    // and must not run the action, so taps stays at 1.
    EXPECT_FALSE(driver.touch(*button).ok());
    EXPECT_EQ(taps, 1);
}

TEST_F(TouchBarTest, WithoutThePresenceFunctionsTheTrayStillWorks)
{
    // The presence functions are replaceable pointers. Adding and removing tray items has to work
    // without calling them, and TearDown puts them back.
    platform::DFRElementGetControlStripPresenceForIdentifier = nullptr;
    platform::DFRElementSetControlStripPresenceForIdentifier = nullptr;
    auto item = std::make_shared<CustomTouchBarItem>("com.example.vantory.controlStrip");
    platform::TouchBarItem::addSystemTrayItem(item);
    EXPECT_TRUE(driver.trayItem(item->identifier()));
    platform::TouchBarItem::removeSystemTrayItem(item);
    EXPECT_TRUE(driver.trayItems().empty());
}

TEST_F(TouchBarTest, ControlsActOnTouchesRoutedToThem)
{
    std::vector<std::int64_t> states;
    std::vector<std::int64_t> tags;
    // This action is replaced below before the first touch, so the recorded states come from the
    // later one.
    auto checkbox = platform::Button::checkboxWithTitle("Pin", [&](platform::Button& sender) { states.push_back(static_cast<std::int64_t>(sender.state())); });
    auto commands = platform::SegmentedControl::segmentedControlWithLabels({ "Quit", "Hide" }, platform::SegmentSwitchTracking::momentary,
        [&](platform::SegmentedControl& sender) { tags.push_back(sender.tagForSegment(sender.selectedSegment())); });
    // The tag comes first and the segment index second: segment 0 gets tag 0 and segment 1 gets
    // tag 2.
    commands->setTagForSegment(0, 0);
    commands->setTagForSegment(2, 1);
    delegate->makers["star"] = [&] { return itemWithView("star", checkbox); };
    delegate->makers["commands"] = [&] { return itemWithView("commands", commands); };
    TouchBar::presentSystemModalTouchBar(barWith({ "star", "commands" }), 0, "tray.controls");

    auto box = driver.findTitle("Pin");
    ASSERT_TRUE(box);
    std::vector<std::uint64_t> heldDuringTouch;
    // The new action also notes the modifier flags in force while it runs, which are the ones a
    // handler would see through Event.
    checkbox->setAction([&](platform::Button& sender) {
        states.push_back(static_cast<std::int64_t>(sender.state()));
        heldDuringTouch.push_back(platform::Event::modifierFlags());
    });
    // Command stays held on the desktop across both touches. The first touch brings Shift and sees
    // Shift alone, while the second brings nothing and sees Command again.
    desktop.holdModifiers(protocol::ModifierFlags::Command);
    ASSERT_TRUE(driver.touch(*box, protocol::ModifierFlags::Shift).ok());
    ASSERT_TRUE(driver.touch(*box).ok());
    EXPECT_EQ(states, (std::vector<std::int64_t> { 1, 0 })) << "the action sees the state after the flip";
    EXPECT_EQ(heldDuringTouch, (std::vector { protocol::ModifierFlags::Shift, protocol::ModifierFlags::Command }))
        << "a touch with modifiers holds exactly those, and the keys held before come back after it";

    auto control = driver.findKind("segmentedControl");
    ASSERT_TRUE(control);
    // Segment 1 carries tag 2. The action can still read the selection while it runs, and only
    // afterwards does it read as -1.
    ASSERT_TRUE(driver.touchSegment(*control, 1).ok());
    EXPECT_EQ(tags, std::vector<std::int64_t> { 2 });
    EXPECT_EQ(commands->selectedSegment(), -1) << "momentary tracking keeps no selection";
}

TEST_F(TouchBarTest, PressAndHoldThroughTheSystem)
{
    int holds = 0;
    int taps = 0;
    auto button = platform::Button::buttonWithTitle("Icon", [&](platform::Button&) { ++taps; });
    auto press = std::make_shared<platform::PressGestureRecognizer>([&](platform::PressGestureRecognizer& sender) {
        // Other states of the recognizer are ignored, so one long press counts once.
        if (sender.state() == platform::GestureRecognizerState::began)
            ++holds;
    });
    press->setMinimumPressDuration(0.5);
    press->setAllowedTouchTypes(platform::TouchTypeMaskDirect);
    button->addGestureRecognizer(press);
    delegate->makers["icon"] = [&] { return itemWithView("icon", button); };
    TouchBar::presentSystemModalTouchBar(barWith({ "icon" }), 0, "tray.hold");

    auto icon = driver.findTitle("Icon");
    ASSERT_TRUE(icon);
    // A press of exactly the minimum duration already counts as a hold, and a recognized hold
    // keeps the button's own action from firing.
    ASSERT_TRUE(driver.pressAndHold(*icon, 0.5).ok());
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(taps, 0);
    // A press of 0.25 is shorter than the minimum of 0.5, so it ends as an ordinary tap and holds
    // stays at 1.
    ASSERT_TRUE(driver.pressAndHold(*icon, 0.25).ok());
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(taps, 1);
}

TEST_F(TouchBarTest, PresentationOverridesReplaceTheWholeTable)
{
    EXPECT_FALSE(platform::DFRPresentationModeGetAppOverrides()) << "an empty table reads as nothing";

    platform::DFRPresentationModeSetAppOverrides(platform::PlistDictionary { { "com.example.Editor", 2 }, { "com.example.Notes", 3.0 } });
    // Nothing is merged: the Editor and Notes entries of the first table are gone after this call.
    platform::DFRPresentationModeSetAppOverrides(platform::PlistDictionary { { "com.example.Browser", 5 } });
    auto table = platform::DFRPresentationModeGetAppOverrides();
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (platform::PlistDictionary { { "com.example.Browser", 5 } }));

    // A real number stays a real number.
    platform::DFRPresentationModeSetAppOverrides(platform::PlistDictionary { { "com.example.Notes", 3.0 } });
    EXPECT_TRUE(platform::DFRPresentationModeGetAppOverrides()->at("com.example.Notes").isReal());

    // A table with something other than numbers changes nothing, not even its numbers.
    platform::DFRPresentationModeSetAppOverrides(platform::PlistDictionary { { "com.example.Editor", 1 }, { "com.example.Notes", "three" } });
    // The entry for Editor was a valid number, yet it was not stored either, so the table from the
    // call before is still whole.
    EXPECT_EQ(platform::DFRPresentationModeGetAppOverrides(), (platform::PlistDictionary { { "com.example.Notes", 3.0 } }));

    // Passing no table clears the overrides, and both the app and the driver then read nothing.
    platform::DFRPresentationModeSetAppOverrides(std::nullopt);
    EXPECT_FALSE(platform::DFRPresentationModeGetAppOverrides());
    EXPECT_FALSE(driver.appOverrides());
}

TEST_F(TouchBarTest, AMalformedTouchIsRejectedAndBothSidesGoOn)
{
    int taps = 0;
    auto button = platform::Button::buttonWithTitle("Go", [&](platform::Button&) { ++taps; });
    delegate->makers["go"] = [&] { return itemWithView("go", button); };
    TouchBar::presentSystemModalTouchBar(barWith({ "go" }), 0, "tray.go");

    auto& connection = platform::Connection::shared();
    // An unknown phase, a view id given as text, and a touch that is not an object at all.
    for (const nlohmann::json& touch : { nlohmann::json { { "view", button->viewId() }, { "phase", "sideways" } },
             nlohmann::json { { "view", "one" }, { "phase", "ended" } }, nlohmann::json(42) }) {
        // The envelope around the touch is well formed, so the refusal has to come from reading
        // the touch itself.
        auto event = protocol::toText(protocol::Envelope::event(protocol::TouchEvent::name, { { "touch", touch } }));
        EXPECT_FALSE(connection.receive(event).ok()) << touch;
    }
    // The fourth case is an event whose payload lacks the "touch" key altogether.
    EXPECT_FALSE(connection.receive(protocol::toText(protocol::Envelope::event(protocol::TouchEvent::name, nlohmann::json::object()))).ok());
    EXPECT_EQ(taps, 0);

    // A proper touch on the same connection still reaches the button after four refused events.
    auto go = driver.findTitle("Go");
    ASSERT_TRUE(go);
    EXPECT_TRUE(driver.touch(*go).ok());
    EXPECT_EQ(taps, 1);
}

} // namespace
