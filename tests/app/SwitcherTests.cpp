/*
 * Drives the switcher on a simulated desktop and checks what is shown, which application is in
 * front and what the app asked of the system. A shared fixture pins one application, starts two
 * others and leaves the switcher open. Tests then act through `driver`, which touches views as a
 * user would, or call the delegate directly, and compare the delegate's state with the desktop's.
 * A plain touch closes the switcher through a delayed action, so tests advance the desktop's clock
 * before they look. Tables run one test body over rows of modifiers or presentation modes, while
 * the last test makes its own pins and so starts from the bare fixture.
 */
#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Scrubber.h"
#include "platform/appkit/ScrubberImageItemView.h"
#include "platform/appkit/ScrubberTextItemView.h"
#include "touchbar/ContextTouchBar.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace apptest {
namespace {

// Starts each test with Notes pinned but not running, Editor and Browser running, and the switcher
// open. The scrubber then holds the title at index 0, settings at 1, Notes at 2, Editor at 3 and
// Browser at 4, and several tests count on these positions.
class SwitcherBehaviour : public SwitcherTest {
protected:
    void SetUp() override
    {
        // Written before the launch, so that the app's first list already has the pin.
        prefs().setObjectForKey(platform::PlistValue(platform::PlistArray { platform::PlistValue("com.example.Notes") }), "PinnedApps");
        launchVantory();
        // The order matters: Browser is launched last and so ends up in front, which the frontmost
        // and yield tests rely on, and Editor comes before Browser in the list.
        editorPid = launchApp(editor);
        browserPid = launchApp(browser);
        // The two launches closed the switcher that the launch showed.
        delegate->showAppList();
    }

    // Shown by the system, on top or under the context bar.
    bool switcherShown()
    {
        // Asks the system and not the delegate, because the two can disagree: after the system
        // closes a bar on its own, the delegate still counts it as open.
        for (const auto& bar : driver.shownBars()) {
            if (bar.trayIdentifier == std::string(vantoryIdentifier) + ".applist")
                return true;
        }
        return false;
    }

    // Looked up at each call, so a test that taps twice gets the button as it stands before each
    // tap.
    std::optional<testsupport::ShownView> controlStripButton() { return driver.itemButton(std::string(vantoryIdentifier) + ".controlStrip"); }

    // Kept to prove identity later: an equal id means the application was neither quit nor quit
    // and started again.
    protocol::ProcessId editorPid = 0;
    protocol::ProcessId browserPid = 0;
};

// Checks the fixed set-up by asking the scrubber and the delegate directly; no touch takes part.
TEST_F(SwitcherBehaviour, ScrubberAndItsLeadingItemsAreSetUpForTheSwitcher)
{
    auto& scrubber = *delegate->scrubber();
    EXPECT_EQ(scrubber.itemAlignment(), platform::ScrubberAlignment::trailing);
    EXPECT_EQ(scrubber.mode(), platform::ScrubberMode::free);
    EXPECT_EQ(scrubber.selectionBackgroundStyle(), platform::ScrubberSelectionStyle::roundedBackground);
    EXPECT_TRUE(scrubber.showsAdditionalContentIndicators());
    EXPECT_EQ(scrubber.userInterfaceLayoutDirection(), platform::UserInterfaceLayoutDirection::leftToRight);
    EXPECT_EQ(vantory::AppDelegate::appListIdentifier(), "com.example.vantory.applist");
    EXPECT_EQ(vantory::AppDelegate::shared(), delegate);

    // The cast gives null for a view of another kind, and the assertion then ends the test before
    // the pointer is used. The settings item below is handled the same way.
    auto title = std::dynamic_pointer_cast<platform::ScrubberTextItemView>(scrubber.itemViewForItemAtIndex(0));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), "Vantory");
    EXPECT_EQ(title->textField()->textColor(), platform::Color::secondaryLabelColor());
    EXPECT_DOUBLE_EQ(title->textField()->alphaValue(), 0.5);

    auto settings = std::dynamic_pointer_cast<platform::ScrubberImageItemView>(scrubber.itemViewForItemAtIndex(1));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->image());
    EXPECT_EQ(settings->image()->name(), std::string(platform::ImageNameSmartBadgeTemplate));
    // The name and role for accessibility sit on the image view; the image itself is expected to
    // carry no description.
    EXPECT_FALSE(settings->image()->accessibilityDescription());
    EXPECT_EQ(settings->imageView()->imageScaling(), platform::ImageScaling::proportionallyDown);
    EXPECT_EQ(settings->imageView()->accessibilityTitle(), "Settings");
    EXPECT_EQ(settings->imageView()->accessibilityRole(), std::string(platform::AccessibilityButtonRole));

    platform::ScrubberFlowLayout layout;
    // The width depends on the index: 900 for the title, 50 for the settings item and 50 for index
    // 4, the last application entry.
    EXPECT_EQ(delegate->scrubberLayoutSizeForItemAtIndex(scrubber, layout, 0).width, 900);
    EXPECT_EQ(delegate->scrubberLayoutSizeForItemAtIndex(scrubber, layout, 0).height, 30);
    EXPECT_EQ(delegate->scrubberLayoutSizeForItemAtIndex(scrubber, layout, 1).width, 50);
    EXPECT_EQ(delegate->scrubberLayoutSizeForItemAtIndex(scrubber, layout, 4).width, 50);
    // Two leading items plus three entries: 2 + 3 = 5.
    EXPECT_EQ(delegate->numberOfItemsForScrubber(scrubber), 5);

    auto bar = std::make_shared<platform::TouchBar>();
    // An identifier the delegate does not know gives no item. Its own identifier gives one whose
    // view is the scrubber the delegate already holds, not a second one.
    EXPECT_FALSE(delegate->touchBarMakeItemForIdentifier(*bar, "com.example.vantory.other"));
    auto item = delegate->touchBarMakeItemForIdentifier(*bar, vantory::AppDelegate::appListIdentifier());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->view(), delegate->scrubber());
    EXPECT_EQ(item->visibilityPriority(), 1000);
}

// ---- the Control Strip button ----

struct ButtonRow {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::uint64_t modifiers;
    // Each value selects its own group of checks in the test's switch, so a new one needs a case
    // there.
    enum class Outcome { quits,
        opensSettings,
        hidesAndLeavesTheStrip,
        toggles } outcome;
};

// The fixture is built anew for each row, so a row that quits the app or takes the button away
// does not disturb the next.
class ControlStripButtonTable : public SwitcherBehaviour, public ::testing::WithParamInterface<ButtonRow> { };

// Control, Option and Shift each act only when held alone among the three. Two or three of them
// together act like none and toggle the switcher. Command is left out of the reckoning.
TEST_P(ControlStripButtonTable, ModifiersKeptDecideWhatATapDoes)
{
    ASSERT_TRUE(switcherShown());
    auto button = controlStripButton();
    ASSERT_TRUE(button);
    // The settings controller may not exist yet. Counting that as zero lets the later check, one
    // more than before, hold in both cases.
    std::size_t windowsBefore = vantory::SettingsWindowController::shared() ? vantory::SettingsWindowController::shared()->timesShown() : 0;

    // Drops what the launch asked for, so the counts below cover this tap alone.
    desktop.clearAppRequests();

    ASSERT_TRUE(driver.touch(*button, GetParam().modifiers));

    auto asked = [&](const std::string& name) { return std::count(desktop.appRequests().begin(), desktop.appRequests().end(), name); };
    // The touch came with the keys held at its moment: nothing asks the system for them.
    EXPECT_EQ(asked("input.modifierFlags"), 0);
    switch (GetParam().outcome) {
    case ButtonRow::Outcome::quits:
        // Asks the desktop, since the delegate belongs to the app that has just quit.
        EXPECT_FALSE(desktop.pidOf(vantoryIdentifier));
        break;
    case ButtonRow::Outcome::opensSettings:
        ASSERT_TRUE(vantory::SettingsWindowController::shared());
        // One more showing, no matter how many came before, and the switcher stays open beside the
        // window.
        EXPECT_EQ(vantory::SettingsWindowController::shared()->timesShown(), windowsBefore + 1);
        EXPECT_TRUE(switcherShown());
        break;
    case ButtonRow::Outcome::hidesAndLeavesTheStrip:
        // Dismissed, not minimized.
        EXPECT_EQ(asked("touchBar.dismissSystemModal"), 1);
        EXPECT_EQ(asked("touchBar.minimizeSystemModal"), 0);
        EXPECT_FALSE(switcherShown());
        EXPECT_FALSE(delegate->appListTouchBar());
        // The button goes together with the bar, so after this tap the switcher has to be opened
        // some other way.
        EXPECT_FALSE(driver.controlStripPresence(std::string(vantoryIdentifier) + ".controlStrip"));
        // Showing the switcher again brings the button back.
        delegate->showAppList();
        EXPECT_TRUE(driver.controlStripPresence(std::string(vantoryIdentifier) + ".controlStrip"));
        break;
    case ButtonRow::Outcome::toggles:
        // Minimized, not dismissed.
        EXPECT_EQ(asked("touchBar.minimizeSystemModal"), 1);
        EXPECT_EQ(asked("touchBar.dismissSystemModal"), 0);
        EXPECT_FALSE(delegate->appListTouchBar());
        EXPECT_FALSE(switcherShown());
        // The button stays in the strip after a minimize. Tapping it again with the same modifiers
        // shows that the row really toggles and does not merely close.
        ASSERT_TRUE(driver.touch(*controlStripButton(), GetParam().modifiers));
        EXPECT_TRUE(switcherShown());
        EXPECT_TRUE(desktop.pidOf(vantoryIdentifier));
        break;
    }
}

// Option with Command quits because Option is alone once Command is dropped; Shift with Option
// leaves two keys and therefore toggles. "CommandIsNotKept" leaves no key at all and behaves like
// "None".
INSTANTIATE_TEST_SUITE_P(Rows, ControlStripButtonTable,
    ::testing::Values(ButtonRow { "OptionAlone", Option, ButtonRow::Outcome::quits },
        ButtonRow { "ControlAlone", Control, ButtonRow::Outcome::opensSettings },
        ButtonRow { "ShiftAlone", Shift, ButtonRow::Outcome::hidesAndLeavesTheStrip },
        ButtonRow { "None", 0, ButtonRow::Outcome::toggles },
        ButtonRow { "CommandIsNotKept", Command, ButtonRow::Outcome::toggles },
        ButtonRow { "OptionWithCommand", Option | Command, ButtonRow::Outcome::quits },
        ButtonRow { "ShiftAndOption", Shift | Option, ButtonRow::Outcome::toggles },
        ButtonRow { "ControlAndShift", Control | Shift, ButtonRow::Outcome::toggles },
        ButtonRow { "AllThree", Shift | Control | Option, ButtonRow::Outcome::toggles }),
    [](const auto& row) { return std::string(row.param.name); });

// ---- a touch on an entry ----

struct TouchRow {
    const char* name;
    // Bundle identifier of the entry to touch. Editor is running and Notes is only pinned, and the
    // same modifiers can do different things to the two.
    const char* entry;
    std::uint64_t modifiers;
    // Hides Editor before the touch, whatever `entry` says, so it makes sense only in rows that
    // touch Editor.
    bool startsHidden;
    // Only the last outcome closes the switcher; the test derives its final check from that.
    enum class Outcome { opensContextBar,
        quits,
        starts,
        hides,
        unhides,
        nothing,
        activatesAndCloses } outcome;
};

class EntryTouchTable : public SwitcherBehaviour, public ::testing::WithParamInterface<TouchRow> { };

// Modifiers rank here instead of cancelling each other as they do on the Control Strip button:
// Control comes first, then Option, then Shift. Control with Option therefore opens the context
// bar, and Option with Shift quits.
TEST_P(EntryTouchTable, FirstMatchingModifierRowDecides)
{
    const auto& row = GetParam();
    if (row.startsHidden) {
        desktop.hide(editorPid);
        // Lets the hide take effect before the list is opened, so the touch meets an application
        // that is already hidden.
        desktop.runUntilIdle();
    }
    delegate->showAppList();
    auto view = entryView(row.entry);
    ASSERT_TRUE(view);
    // Only the difference is checked later, so the count may start at any value.
    auto switchesBefore = vantory::appSwitchCountSetting().get();

    ASSERT_TRUE(driver.touch(*view, row.modifiers));

    // True for each row: no entry stays selected, so the next touch, even on the same entry,
    // starts from no selection.
    EXPECT_EQ(delegate->scrubber()->selectedIndex(), -1);
    bool staysOpen = row.outcome != TouchRow::Outcome::activatesAndCloses;
    switch (row.outcome) {
    case TouchRow::Outcome::opensContextBar:
        ASSERT_TRUE(delegate->contextTouchBar()->shownApp());
        EXPECT_EQ(delegate->contextTouchBar()->shownApp()->bundleIdentifier(), row.entry);
        break;
    case TouchRow::Outcome::quits:
        EXPECT_FALSE(desktop.pidOf(row.entry));
        break;
    case TouchRow::Outcome::starts:
        EXPECT_TRUE(desktop.pidOf(row.entry));
        break;
    case TouchRow::Outcome::hides:
        // Hide and unhide rows must name a running application, because its process is looked up
        // to read the hidden flag.
        EXPECT_TRUE(desktop.info(*desktop.pidOf(row.entry))->hidden);
        break;
    case TouchRow::Outcome::unhides:
        EXPECT_FALSE(desktop.info(*desktop.pidOf(row.entry))->hidden);
        break;
    case TouchRow::Outcome::nothing:
        // A pinned application that is not running has nothing to hide; the point is that the
        // touch did not start it either.
        EXPECT_FALSE(desktop.pidOf(row.entry));
        break;
    case TouchRow::Outcome::activatesAndCloses:
        EXPECT_EQ(desktop.frontmost(), desktop.pidOf(row.entry));
        // Editor was not in front before the touch, so this is a real switch and counts once.
        EXPECT_EQ(vantory::appSwitchCountSetting().get(), switchesBefore + 1);
        break;
    }
    // Twice the 0.1 delay of the close. A close scheduled by mistake would have run by now, which
    // gives the rows that stay open their meaning.
    desktop.advance(0.2);
    EXPECT_EQ(switcherShown(), staysOpen);
}

// The Notes rows mirror the Editor rows: Control does the same for both, Option starts instead of
// quitting, and Shift does nothing. Command alone matches no modifier row and ends in the plain
// activation.
INSTANTIATE_TEST_SUITE_P(Rows, EntryTouchTable,
    ::testing::Values(TouchRow { "ControlOpensTheContextBar", editor, Control, false, TouchRow::Outcome::opensContextBar },
        TouchRow { "ControlWinsOverOption", editor, Control | Option, false, TouchRow::Outcome::opensContextBar },
        TouchRow { "ControlOnAPinnedEntry", notes, Control, false, TouchRow::Outcome::opensContextBar },
        TouchRow { "OptionQuitsARunningEntry", editor, Option, false, TouchRow::Outcome::quits },
        TouchRow { "OptionWinsOverShift", editor, Option | Shift, false, TouchRow::Outcome::quits },
        TouchRow { "OptionStartsAPinnedEntry", notes, Option, false, TouchRow::Outcome::starts },
        TouchRow { "ShiftHides", editor, Shift, false, TouchRow::Outcome::hides },
        TouchRow { "ShiftUnhidesAHiddenOne", editor, Shift, true, TouchRow::Outcome::unhides },
        TouchRow { "ShiftOnAPinnedEntryDoesNothing", notes, Shift, false, TouchRow::Outcome::nothing },
        TouchRow { "NoneActivatesAndCloses", editor, 0, false, TouchRow::Outcome::activatesAndCloses },
        TouchRow { "CommandCountsAsNone", editor, Command, false, TouchRow::Outcome::activatesAndCloses }),
    [](const auto& row) { return std::string(row.param.name); });

// The entry of an application that was quit from the switcher keeps its place in the open list,
// only faded, so a second Option touch finds it not running and starts it.
TEST_F(SwitcherBehaviour, OptionQuitFadesTheIconAndASecondOptionTouchStartsItAgain)
{
    delegate->showAppList();
    auto view = entryView(editor);
    ASSERT_TRUE(view);

    ASSERT_TRUE(driver.touch(*view, Option));
    ASSERT_FALSE(desktop.pidOf(editor));
    // Index 3 is Editor, after the title, settings and Notes; the identifier check below confirms
    // that the quit did not shift it.
    auto item = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(3));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->app()->bundleIdentifier(), editor);
    EXPECT_DOUBLE_EQ(item->imageView()->alphaValue(), 0.6);
    // Still Notes, Editor and Browser: the quit took no entry away.
    EXPECT_EQ(delegate->runningApps().size(), 3u);

    // Asks for the view again, so the touch goes to the entry as it is after the quit.
    ASSERT_TRUE(driver.touch(*entryView(editor), Option));
    EXPECT_TRUE(desktop.pidOf(editor));
    EXPECT_TRUE(switcherShown());
}

// A plain touch can close the switcher in two ways: at once, when the activation of the other
// application is reported, and again 0.1 later through the delayed close. The second still runs
// after the first has done its work, and acts on whatever is open by then.
TEST_F(SwitcherBehaviour, DelayedCloseAfterTheActivationCloseOnlyDismissesTheContextBar)
{
    delegate->showAppList();
    ASSERT_TRUE(driver.touch(*entryView(editor)));
    // The activation has been reported: the switcher is gone before the delay ran out.
    EXPECT_FALSE(delegate->appListTouchBar());
    EXPECT_FALSE(switcherShown());

    // A context bar opened in between is what the delayed close still takes away.
    delegate->contextTouchBar()->show(std::make_shared<vantory::PinnedApp>(std::string(notes)));
    ASSERT_TRUE(delegate->contextTouchBar()->shownTouchBar());
    // Measured from the touch, 0.05 lies before the deadline and 0.05 + 0.06 = 0.11 lies past it,
    // so the context bar disappears without any touch of its own.
    desktop.advance(0.05);
    EXPECT_TRUE(delegate->contextTouchBar()->shownTouchBar());
    desktop.advance(0.06);
    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());
    EXPECT_FALSE(delegate->appListTouchBar());
}

// Browser is already in front, so touching it brings no new activation to close the switcher, and
// the delayed close is the only one left.
TEST_F(SwitcherBehaviour, TouchOnTheFrontmostEntryClosesOnlyAfterTheDelay)
{
    delegate->showAppList();
    ASSERT_EQ(desktop.frontmost(), browserPid);

    ASSERT_TRUE(driver.touch(*entryView(browser)));
    // The two steps enclose the delay: at 0.09 the switcher is still there, and at 0.09 + 0.02 =
    // 0.11 it is gone.
    desktop.advance(0.09);
    EXPECT_TRUE(switcherShown());
    desktop.advance(0.02);
    EXPECT_FALSE(switcherShown());
}

// The title and the settings item are no applications, yet a touch on either schedules the same
// delayed close as an entry does.
TEST_F(SwitcherBehaviour, TitleTouchClosesAfterTheDelayAndSettingsTouchOpensTheWindowToo)
{
    delegate->showAppList();
    desktop.clearAppRequests();
    ASSERT_TRUE(driver.touch(*driver.scrubberItem(0)));
    EXPECT_TRUE(switcherShown());
    // Advancing by exactly the delay is enough: an action due at the end of the step still runs.
    desktop.advance(0.1);
    EXPECT_FALSE(switcherShown());
    // The delayed close dismisses the bar; it does not minimize it.
    const auto& requests = desktop.appRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "touchBar.dismissSystemModal"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "touchBar.minimizeSystemModal"), 0);

    // The first half closed the switcher, so it must be opened again before the settings item can
    // be touched.
    delegate->showAppList();
    ASSERT_TRUE(driver.touch(*driver.scrubberItem(1)));
    ASSERT_TRUE(vantory::SettingsWindowController::shared());
    EXPECT_EQ(delegate->scrubber()->selectedIndex(), -1);
    desktop.advance(0.1);
    EXPECT_FALSE(switcherShown());
}

TEST_F(SwitcherBehaviour, ShortcutTogglePressedThreeTimesShowsMinimizesAndShowsAFreshList)
{
    // The fixture leaves the switcher open; closing it first makes the first toggle one that
    // shows.
    delegate->hideAppList(false);
    delegate->toggleAppList();
    EXPECT_TRUE(switcherShown());
    delegate->toggleAppList();
    EXPECT_FALSE(switcherShown());
    // Closing empties the list, and the next showing gathers it again, which is how Notes gets in
    // below.
    EXPECT_TRUE(delegate->runningApps().empty());
    // Also lists bars that are not on screen, so the minimized one can be found here although it
    // no longer counts as shown.
    auto minimized = driver.allBars();
    ASSERT_FALSE(minimized.empty());
    EXPECT_TRUE(minimized.back().minimized);

    launchApp(notes);
    delegate->toggleAppList();
    EXPECT_TRUE(switcherShown());
    // Notes is both pinned and running now, yet is listed once, behind the two that were started
    // earlier.
    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser, notes }));
}

// The delegate still takes its bar for open after the system has closed it. The first toggle
// therefore only clears that state, and the second presents a bar again.
TEST_F(SwitcherBehaviour, BarClosedBySystemNeedsTwoTogglesToComeBack)
{
    ASSERT_TRUE(switcherShown());
    ASSERT_TRUE(driver.closeShownBar());
    delegate->toggleAppList();
    EXPECT_FALSE(switcherShown());
    EXPECT_FALSE(delegate->appListTouchBar());
    delegate->toggleAppList();
    EXPECT_TRUE(switcherShown());
}

TEST_F(SwitcherBehaviour, HideWhileClosedOnlyDismissesTheContextBar)
{
    delegate->hideAppList(false);
    // The list is empty after the hide, so the condition picks the pinned Notes entry for the
    // context bar.
    delegate->contextTouchBar()->show(delegate->runningApps().empty() ? std::make_shared<vantory::PinnedApp>(std::string(notes)) : nullptr);
    ASSERT_TRUE(delegate->contextTouchBar()->shownTouchBar());

    delegate->hideAppList(true);

    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());
    EXPECT_FALSE(switcherShown());
}

TEST_F(SwitcherBehaviour, ReopenShowsTheSwitcherAgainRatherThanToggling)
{
    ASSERT_TRUE(switcherShown());
    launchApp(notes);
    delegate->showAppList();
    ASSERT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser, notes }));
    // Editor is already running. Bringing it forward closes the switcher and, as the next list
    // shows, moves Editor to the end.
    launchApp(editor);
    ASSERT_FALSE(switcherShown());

    // Opening the running application again, as the user does from the Finder or the Dock.
    desktop.launchAt(desktop.appBundlePath(), protocol::LaunchOptions::WithoutActivation);
    desktop.runUntilIdle();

    EXPECT_TRUE(switcherShown());
    // Most recently used last: Browser, then Notes, then Editor.
    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { browser, notes, editor }));
    EXPECT_FALSE(vantory::SettingsWindowController::shared());

    // While it is shown, a reopen shows it again: it does not toggle.
    desktop.launchAt(desktop.appBundlePath(), protocol::LaunchOptions::WithoutActivation);
    desktop.runUntilIdle();
    EXPECT_TRUE(switcherShown());

    // The keys are held on the desktop, since no touch carries them here. They must stay down
    // until the loop has handled the reopen; released sooner, it would count as a plain one.
    desktop.holdModifiers(Option);
    desktop.launchAt(desktop.appBundlePath(), protocol::LaunchOptions::WithoutActivation);
    desktop.runUntilIdle();
    desktop.releaseModifiers();
    EXPECT_TRUE(vantory::SettingsWindowController::shared());
    EXPECT_TRUE(switcherShown());
}

// ---- yielding to an application with its own presentation mode ----

struct YieldRow {
    // As the system's table holds it: an integer, or a real that yields by its integer value.
    std::optional<nlohmann::json> mode;
    // True when the mode makes a toggle present the switcher anew although it is already open;
    // false when the toggle closes it as usual.
    bool yields;
};

class YieldTable : public SwitcherBehaviour, public ::testing::WithParamInterface<YieldRow> { };

TEST_P(YieldTable, OverrideOfTheFrontmostApplicationDecides)
{
    // With no value nothing is set at all, which is a different case from an override of 0.
    if (GetParam().mode) {
        ASSERT_TRUE(driver.server().setAppOverrides(nlohmann::json { { browser, *GetParam().mode } }));
    }
    ASSERT_TRUE(switcherShown());
    // Held to tell a newly made bar from the one that was open before the toggle.
    auto openBar = delegate->appListTouchBar();
    ASSERT_EQ(desktop.frontmost(), browserPid);
    desktop.clearAppRequests();

    delegate->toggleAppList();

    auto asked = [&](const std::string& name) { return std::count(desktop.appRequests().begin(), desktop.appRequests().end(), name); };
    if (GetParam().yields) {
        // The open bar is forgotten, not dismissed, and a new one is presented.
        EXPECT_TRUE(switcherShown());
        EXPECT_NE(delegate->appListTouchBar(), openBar);
        // Presenting over a yielding application also brings the app itself to the front; in the
        // other branch Browser keeps its place.
        EXPECT_EQ(desktop.frontmost(), desktop.appProcess());
        EXPECT_EQ(asked("touchBar.dismissSystemModal"), 0);
        EXPECT_EQ(asked("touchBar.minimizeSystemModal"), 0);
        EXPECT_EQ(asked("touchBar.presentSystemModal"), 1);
    } else {
        EXPECT_FALSE(switcherShown());
        EXPECT_EQ(desktop.frontmost(), browserPid);
    }
}

// The values 1, 2, 4, 5, 6 and 7 yield; 0, 3, 8 and -1 do not. A real loses its fraction first:
// 7.9 counts as 7 and yields, where rounding to 8 would not, and 3.5 counts as 3 and does not.
INSTANTIATE_TEST_SUITE_P(Modes, YieldTable,
    ::testing::Values(YieldRow { std::nullopt, false }, YieldRow { 0, false }, YieldRow { 1, true }, YieldRow { 2, true },
        YieldRow { 3, false }, YieldRow { 4, true }, YieldRow { 5, true }, YieldRow { 6, true }, YieldRow { 7, true },
        YieldRow { 8, false }, YieldRow { -1, false }, YieldRow { 2.0, true }, YieldRow { 2.5, true }, YieldRow { 7.9, true },
        YieldRow { 3.5, false }, YieldRow { 0.5, false }, YieldRow { 8.5, false }, YieldRow { -0.5, false }));

// A touch or a view asked for past the end of the list (it was emptied, or the index is simply
// too large) changes nothing but the selection.
TEST_F(SwitcherBehaviour, AnIndexPastTheListIsNoEntry)
{
    auto count = delegate->numberOfItemsForScrubber(*delegate->scrubber());
    ASSERT_EQ(count, 5) << "title, settings, Notes, Editor, Browser";
    auto frontmost = desktop.frontmost();
    auto switches = vantory::appSwitchCountSetting().get();

    // With five items the last index is 4, so 5 is the nearest miss, 6 the next and 1000 a distant
    // one.
    for (std::int64_t index : { count, count + 1, std::int64_t { 1000 } }) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(delegate->scrubberViewForItemAtIndex(*delegate->scrubber(), index));
        // Selects something first, index 4 when `index` is 5. The -1 below then shows that the
        // call cleared the selection, not that there was none.
        delegate->scrubber()->setSelectedIndex(index - 1);
        // Called directly, since there is no view at such an index that a touch could land on.
        delegate->scrubberDidSelectItemAtIndex(*delegate->scrubber(), index);
        EXPECT_EQ(delegate->scrubber()->selectedIndex(), -1);
    }
    desktop.advance(0.2);
    EXPECT_TRUE(switcherShown()) << "no close was scheduled";
    EXPECT_EQ(desktop.frontmost(), frontmost);
    EXPECT_EQ(vantory::appSwitchCountSetting().get(), switches);
    // The same ids as at the start: no application was quit or restarted along the way.
    EXPECT_EQ(desktop.pidOf(editor), editorPid);
    EXPECT_EQ(desktop.pidOf(browser), browserPid);
}

// The toggles go closed, open, closed, open. Only the last one follows a refresh, so only it sees
// the mode set in between.
TEST_F(SwitcherBehaviour, OverridesAreReadOnceUntilRefreshed)
{
    delegate->toggleAppList();
    // Mode 2 is one that yields, so the toggle at the open switcher would present it again if the
    // new value were already known.
    ASSERT_TRUE(driver.server().setAppOverrides(nlohmann::json { { browser, 2 } }));
    delegate->toggleAppList();
    EXPECT_TRUE(switcherShown());
    delegate->toggleAppList();
    // The cache still says no override: the toggle closes.
    EXPECT_FALSE(switcherShown());

    delegate->refreshOverridenApps();
    // The switcher was closed, so this toggle shows it in any case. The proof that the new mode is
    // in use is that the app itself comes to the front.
    delegate->toggleAppList();
    EXPECT_TRUE(switcherShown());
    EXPECT_EQ(desktop.frontmost(), desktop.appProcess());
}

// A pinned application is shown as it is installed at each opening: installed after the pin,
// changed, removed again. Openings in between ask the system nothing more about it.
TEST_F(SwitcherTest, PinnedApplicationInstalledAndRemovedLaterIsShownAsItIsAtEachOpening)
{
    // "com.example.Later" belongs to no installed application yet. Notes is pinned beside it, so
    // the entry has to be found by its identifier.
    prefs().setObjectForKey(platform::PlistValue(platform::PlistArray { platform::PlistValue("com.example.Later"), platform::PlistValue(notes) }), "PinnedApps");
    launchVantory();
    // Copies what one opening showed, so that openings can be compared. The title stays empty if
    // there is no such entry, and the width stays 0 if the entry has no image.
    struct Shown {
        std::optional<std::string> title;
        double iconWidth { 0 };
    };
    auto open = [&] {
        // Finishes whatever the previous step set going before the list is built.
        desktop.runUntilIdle();
        delegate->showAppList();
        Shown shown;
        const auto& entries = delegate->runningApps();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index]->bundleIdentifier() != "com.example.Later")
                continue;
            // Entries follow the title and the settings item, so entry 0 is scrubber item 2.
            auto item = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(static_cast<std::int64_t>(index) + 2));
            if (!item)
                continue;
            shown.title = item->imageView()->accessibilityTitle();
            if (item->imageView()->image())
                shown.iconWidth = item->imageView()->image()->size().width;
        }
        return shown;
    };
    auto notInstalled = open();
    EXPECT_EQ(notInstalled.title, "Later") << "the end of the identifier";
    EXPECT_EQ(notInstalled.iconWidth, 0);

    std::ifstream png(desktop.appPath("Browser") + "/Contents/Resources/Browser.png", std::ios::binary);
    // Browser's picture serves as the new bundle's own icon. It is written before the bundle that
    // names it, so the icon is in place once the application can be found.
    desktop.writeFile("Applications/Drawing.app/Contents/Resources/Drawing.png", std::string(std::istreambuf_iterator<char>(png), {}));
    // The bundle is called Drawing while its identifier ends in Later, so the title tells which of
    // the two it was taken from.
    desktop.writeApp("Drawing", { { "CFBundleIdentifier", "<string>com.example.Later</string>" }, { "CFBundleIconFile", "<string>Drawing.png</string>" } });
    auto installed = open();
    EXPECT_EQ(installed.title, "Drawing") << "the installed bundle's name";
    EXPECT_EQ(installed.iconWidth, 8) << "its own icon";

    // Limits the counts below to the third opening, before which nothing changed on disk.
    desktop.clearAppRequests();
    auto again = open();
    EXPECT_EQ(again.title, "Drawing");
    EXPECT_EQ(again.iconWidth, 8);
    const auto& requests = desktop.appRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("workspace.applicationPath")), 0);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("workspace.iconForFile")), 0);

    // Written again without an icon entry. The own icon is 8 wide and the generic one 4, so the
    // width alone tells them apart.
    desktop.writeApp("Drawing", { { "CFBundleIdentifier", "<string>com.example.Later</string>" } });
    auto changed = open();
    EXPECT_EQ(changed.iconWidth, 4) << "no icon of its own any more: the generic one";

    // Back to the state at the start: the title falls back to the identifier and the icon goes, so
    // nothing remembered from the installed bundle may survive.
    std::filesystem::remove_all(desktop.appPath("Drawing"));
    auto removed = open();
    EXPECT_EQ(removed.title, "Later");
    EXPECT_EQ(removed.iconWidth, 0);
}

} // namespace
} // namespace apptest
