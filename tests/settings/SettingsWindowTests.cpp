/*
 * Drives the settings window through the simulated desktop: clicks and key presses go in by way of
 * the window server, and the results are read from the controller, the preferences, the window
 * list and the frontmost process. The cases share one slot, SettingsWindowController::shared(),
 * which show() fills and closing the window empties. A case normally calls open() first, since the
 * helpers for tabs and buttons go through the slot without checking it. Work queued by an action
 * is finished with runUntilIdle() before its effects are checked.
 */
#include "tests/settings/SettingsWindowFixture.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TabViewController.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/shortcut/ShortcutRecorder.h"
#include "platform/shortcut/ShortcutValidator.h"
#include "desktop/Keyboard.h"
#include "settings/AboutViewController.h"
#include "settings/SettingsTabViewController.h"
#include "settings/SettingsWindowController.h"

using platform::EventModifierFlags::Command;
using platform::EventModifierFlags::Option;
using platform::EventModifierFlags::Shift;
using vantory::SettingsWindowController;

namespace {

// macOS virtual key codes, which name keys by position and not by character, as both pressKey()
// and Shortcut take them.
constexpr std::uint32_t keyEscape = 53;
constexpr std::uint32_t keyH = 4;
constexpr std::uint32_t keyW = 13;
constexpr std::uint32_t keyQ = 12;
constexpr std::uint32_t keySpace = 49;

// Empties the slot on both sides of a case. The base class is built first and destroyed last, so
// the desktop member already exists when the constructor runs and still exists when the destructor
// lets go of a controller left in the slot.
struct SettingsWindow : SettingsWindowTest {
    SettingsWindow() { SettingsWindowController::shared().reset(); }
    ~SettingsWindow() override { SettingsWindowController::shared().reset(); }

    // Shows the window, lets the run loop settle and returns the controller from the slot.
    // Problems are recorded without ending the case, so the result can be null. The returned
    // pointer owns the controller: a caller that keeps it keeps the controller alive even after
    // the slot is emptied.
    std::shared_ptr<SettingsWindowController> open()
    {
        SettingsWindowController::show();
        desktop.runUntilIdle();
        auto controller = SettingsWindowController::shared();
        EXPECT_TRUE(controller);
        if (controller && controller->loadError())
            ADD_FAILURE() << controller->loadError()->message;
        return controller;
    }

    // Needs a controller in the slot, so call it only while the window is open.
    std::int64_t selectedTab() { return SettingsWindowController::shared()->tabViewController()->selectedTabViewItemIndex(); }

    // The segments are 80 points wide; a click in the middle of one.
    void clickTab(std::int64_t tab) { click(SettingsWindowController::shared()->segmentedSwitch()->viewId(), 80.0 * static_cast<double>(tab) + 40); }

    // Finds a button by its exact title among the direct subviews of the settings view; buttons
    // nested deeper are not found. With no match it records a failure and returns null.
    std::shared_ptr<platform::Button> settingsButton(std::string_view title)
    {
        for (const auto& view : SettingsWindowController::shared()->settingsView()->subviews()) {
            auto button = std::dynamic_pointer_cast<platform::Button>(view);
            if (button && button->title() == title)
                return button;
        }
        ADD_FAILURE() << "no button " << title;
        return nullptr;
    }
};

} // namespace

TEST_F(SettingsWindow, ShowMakesOneWindowActivatesVantoryAndStoresTheBuildNumber)
{
    // The build number has to be in Info.plist before open(), because showing the window is what
    // stores it. The plist holds the text "57", and the preference receives the integer 57.
    setInfo({ { "CFBundleVersion", "57" } });
    auto editor = desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    // Another app has to be in front first, or the later check that Vantory is frontmost would
    // prove nothing.
    ASSERT_EQ(desktop.frontmost(), editor);

    auto controller = open();
    ASSERT_TRUE(controller->isWindowShown());
    EXPECT_EQ(desktop.frontmost(), desktop.appProcess());
    EXPECT_EQ(prefs().objectForKey("VersionShown"), platform::PlistValue(57));
    ASSERT_EQ(server().windows().size(), 1u);
    EXPECT_EQ(server().keyWindow()->title(), "Vantory");

    // With the key removed, finding 57 again can only come from the second show(), not from the
    // value stored by the first.
    prefs().removeObjectForKey("VersionShown");
    SettingsWindowController::show();
    desktop.runUntilIdle();
    EXPECT_EQ(SettingsWindowController::shared(), controller) << "the same window";
    EXPECT_EQ(server().windows().size(), 1u);
    EXPECT_EQ(controller->timesShown(), 2u);
    EXPECT_EQ(prefs().objectForKey("VersionShown"), platform::PlistValue(57)) << "stored again";
}

TEST_F(SettingsWindow, HasASettingsTabAndAnAboutTabSwitchedByTheSegmentedControl)
{
    auto controller = open();
    auto tabs = controller->tabViewController();
    ASSERT_EQ(tabs->tabViewItems().size(), 2u);
    EXPECT_EQ(tabs->tabViewItems()[0]->viewController()->view(), controller->settingsView());
    EXPECT_EQ(tabs->tabViewItems()[1]->viewController(), controller->aboutController());
    EXPECT_EQ(tabs->tabStyle(), platform::TabViewControllerTabStyle::unspecified);
    EXPECT_EQ(tabs->transitionOptions(), 0);
    EXPECT_EQ(controller->window()->contentViewController(), tabs);

    auto tabSwitch = controller->segmentedSwitch();
    ASSERT_EQ(tabSwitch->segmentCount(), 2);
    EXPECT_EQ(tabSwitch->labelForSegment(0), "Settings");
    EXPECT_EQ(tabSwitch->labelForSegment(1), "About");
    EXPECT_EQ(tabSwitch->selectedSegment(), 0);

    // Clicks at x = 80 * 1 + 40 = 120, the middle of the second segment.
    clickTab(1);
    EXPECT_EQ(selectedTab(), 1);
    EXPECT_EQ(prefs().objectForKey("SettingsTab"), platform::PlistValue(1));
    // The index alone would not show that the content changed, so this also checks that the About
    // view is now the one in the window.
    EXPECT_EQ(controller->window()->contentView()->subviews().front(), controller->aboutController()->view());
}

TEST_F(SettingsWindow, TheSelectedTabIsRememberedAcrossClosing)
{
    open();
    clickTab(1);
    // Escape empties the slot, so the next open() makes a new controller, which can learn the tab
    // only from the stored preference.
    ASSERT_TRUE(pressKey(keyEscape));
    ASSERT_FALSE(SettingsWindowController::shared());

    auto reopened = open();
    EXPECT_EQ(selectedTab(), 1);
    EXPECT_EQ(reopened->segmentedSwitch()->selectedSegment(), 1);
}

TEST_F(SettingsWindow, AStoredTabThatNamesNoTabSelectsTheSettingsTab)
{
    // With two tabs the valid indexes are 0 and 1, so 5 and -1 miss on either side; 0 is a valid
    // index with the same outcome.
    for (std::int64_t stored : { 5, -1, 0 }) {
        prefs().setObjectForKey(platform::PlistValue(stored), "SettingsTab");
        open();
        EXPECT_EQ(selectedTab(), 0) << stored;
        EXPECT_EQ(SettingsWindowController::shared()->segmentedSwitch()->selectedSegment(), 0) << stored;
        SettingsWindowController::shared()->window()->close();
    }
}

TEST_F(SettingsWindow, EscapeClosesTheWindowHandsTheFocusBackAndEmptiesTheSlot)
{
    auto editor = desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    // Held weakly on purpose: a shared pointer here would keep the controller alive and expired()
    // could not become true.
    std::weak_ptr<SettingsWindowController> controller = open();
    ASSERT_EQ(desktop.frontmost(), desktop.appProcess());

    ASSERT_TRUE(pressKey(keyEscape));
    EXPECT_TRUE(server().windows().empty());
    EXPECT_FALSE(SettingsWindowController::shared());
    EXPECT_TRUE(controller.expired()) << "released with its window";
    EXPECT_EQ(desktop.frontmost(), editor) << "the menu-bar owner is active again";
}

TEST_F(SettingsWindow, CommandWAndCommandHCloseTheWindowButShiftCommandWDoesNot)
{
    open();
    pressKey(keyW, Shift | Command);
    EXPECT_TRUE(SettingsWindowController::shared());

    // On the first pass open() meets the window that Shift-Command-W left standing; on the second
    // it makes a new one, because Command-W has emptied the slot.
    for (auto key : { keyW, keyH }) {
        open();
        pressKey(key, Command);
        EXPECT_FALSE(SettingsWindowController::shared()) << "key " << key;
        EXPECT_TRUE(server().windows().empty());
    }
}

TEST_F(SettingsWindow, CommandQQuitsVantoryAndOptionCommandQGoesOnUpTheChain)
{
    open();
    // The responder is shared, so its count is read beforehand and only the difference is checked.
    auto unanswered = platform::ApplicationResponder::shared().unansweredKeyDowns();
    pressKey(keyQ, Option | Command);
    EXPECT_TRUE(desktop.isAppRunning());
    EXPECT_EQ(platform::ApplicationResponder::shared().unansweredKeyDowns(), unanswered + 1);

    // Comes last because it ends the app that the earlier checks need running.
    pressKey(keyQ, Command);
    EXPECT_FALSE(desktop.isAppRunning());
}

TEST_F(SettingsWindow, OnMacOS11AndLaterTheToolbarIsUnifiedAndTheSwitchLarge)
{
    const struct {
        protocol::OperatingSystemVersion version;
        platform::WindowToolbarStyle toolbar;
        platform::ControlSize size;
    } cases[] = {
        { { 10, 15, 7 }, platform::WindowToolbarStyle::automatic, platform::ControlSize::regular },
        { { 11, 0, 0 }, platform::WindowToolbarStyle::unified, platform::ControlSize::large },
        { { 12, 6, 0 }, platform::WindowToolbarStyle::unified, platform::ControlSize::large },
    };
    // 10.15.7 and 11.0.0 lie on either side of the change, and 12.6.0 shows that the newer look is
    // not tied to version 11 alone. The segment style stays automatic in all three rows.
    for (const auto& row : cases) {
        desktop.system().setOperatingSystemVersion(row.version);
        auto controller = open();
        EXPECT_EQ(controller->window()->toolbarStyle(), row.toolbar) << row.version.majorVersion;
        EXPECT_EQ(controller->segmentedSwitch()->controlSize(), row.size) << row.version.majorVersion;
        EXPECT_EQ(controller->segmentedSwitch()->segmentStyle(), platform::SegmentStyle::automatic);
        controller->window()->close();
    }
}

TEST_F(SettingsWindow, TheHelpButtonOpensTheHelpPage)
{
    open();
    click(settingsButton("Help")->viewId());
    // Comparing the whole list also shows that one click opens exactly one page.
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string> { "https://vantory.example.org/vantory.html?utm_source=help&utm_campaign=app#help" });
}

TEST_F(SettingsWindow, TheControlStripSwitchFollowsItsPreference)
{
    open();
    auto controlStrip = settingsButton("Show the button in the Control Strip");
    // Nothing has been stored in this case, so "on" comes from the default of true that the
    // setting registers; the click then stores an explicit false.
    EXPECT_EQ(controlStrip->state(), platform::ControlStateValue::on) << "the registered default";
    click(controlStrip->viewId());
    EXPECT_EQ(prefs().objectForKey("ControlStrip"), platform::PlistValue(false));
}

// The switch reads a string stored from outside as boolForKey reads it.
TEST_F(SettingsWindow, TheControlStripSwitchReadsAStringAsTheStoresBooleanReading)
{
    open();
    auto controlStrip = settingsButton("Show the button in the Control Strip");
    const std::pair<const char*, platform::ControlStateValue> cases[] = {
        { "NO", platform::ControlStateValue::off },
        { "YES", platform::ControlStateValue::on },
        { "0", platform::ControlStateValue::off },
        { "1", platform::ControlStateValue::on },
        { "false", platform::ControlStateValue::off },
        { "true", platform::ControlStateValue::on },
    };
    // The window stays open and the store is changed behind its back, so the same button has to
    // follow each write. The rows alternate between off and on, starting from a switch that is on,
    // so every row needs a real change of state.
    for (const auto& [stored, state] : cases) {
        prefs().setObjectForKey(platform::PlistValue(stored), "ControlStrip");
        desktop.runUntilIdle();
        EXPECT_EQ(controlStrip->state(), state) << stored;
    }
}

TEST_F(SettingsWindow, TheLaunchAtLoginSwitchAddsAndRemovesTheLoginItem)
{
    open();
    auto launchAtLogin = settingsButton("Launch at login");
    EXPECT_EQ(launchAtLogin->state(), platform::ControlStateValue::off);
    click(launchAtLogin->viewId());
    EXPECT_EQ(desktop.loginItemPaths(), std::vector<std::string> { desktop.appBundlePath() });
    // The second click on the same button has to undo the first, leaving no login item behind.
    click(launchAtLogin->viewId());
    EXPECT_TRUE(desktop.loginItemPaths().empty());
}

TEST_F(SettingsWindow, TheRecorderStoresWhatIsRecordedAndRefusesASystemShortcutWithASheet)
{
    auto controller = open();
    auto recorder = controller->shortcutRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->delegate().get(), static_cast<platform::ShortcutRecorderDelegate*>(controller->shortcutValidator().get()));
    EXPECT_FALSE(recorder->shortcutValue());

    // Records an acceptable shortcut first, so that the refusal below has an earlier value to
    // leave untouched.
    ASSERT_TRUE(recorder->recordShortcut(platform::Shortcut(keySpace, Shift | Command)));
    auto stored = prefs().objectForKey("Shortcut");
    ASSERT_TRUE(stored && stored->data());
    auto shortcut = platform::KeyedUnarchiver::unarchivedObjectOfClass<platform::Shortcut>(*stored->data());
    // Two checks: the outer result may be an error, and the object inside it may still be null.
    ASSERT_TRUE(shortcut && *shortcut);
    EXPECT_EQ((*shortcut)->keyCode(), keySpace);
    EXPECT_EQ((*shortcut)->modifierFlags(), Shift | Command);

    // Command-Space becomes a system shortcut only now. It shares its key with the recorded
    // Shift-Command-Space, so the refusal depends on the modifiers as well as the key.
    desktop.system().keyboard().setSystemShortcuts({ { keySpace, Command, "Show Spotlight search", true } });
    EXPECT_FALSE(recorder->recordShortcut(platform::Shortcut(keySpace, Command)));
    desktop.runUntilIdle();
    EXPECT_EQ(prefs().objectForKey("Shortcut"), stored) << "the previous value stays";
    EXPECT_EQ(recorder->shortcutValue()->modifierFlags(), Shift | Command);
    auto sheet = controller->window()->attachedSheet();
    ASSERT_TRUE(sheet) << "the refusal is a sheet on the settings window";
    // The sheet has become the key window, and its parent link leads back to the settings window.
    EXPECT_EQ(server().keyWindow()->sheetParent(), controller->window()->windowId());

    // Clearing removes the key from the store altogether; no empty value is left in its place.
    recorder->clearShortcut();
    EXPECT_FALSE(prefs().objectForKey("Shortcut"));
}

TEST_F(SettingsWindow, ARecorderInNoWindowRefusesWithAnApplicationModalAlert)
{
    SettingsWindowController::describeClass();
    auto validator = std::make_shared<platform::ShortcutValidator>();
    // Belongs to no window, so there is nothing to attach a sheet to and the refusal arrives as an
    // alert that the desktop records.
    platform::ShortcutRecorder recorder;
    recorder.setDelegate(validator);
    desktop.system().keyboard().setSystemShortcuts({ { keySpace, Command, "Show Spotlight search", true } });
    // Caps Lock is added to the system's Command-Space and the refusal must still come: that flag
    // does not make it a different shortcut.
    EXPECT_FALSE(recorder.recordShortcut(platform::Shortcut(keySpace, Command | platform::EventModifierFlags::CapsLock)));
    ASSERT_EQ(desktop.shownAlerts().size(), 1u);
    EXPECT_EQ(desktop.shownAlerts()[0].alert.messageText, "This shortcut cannot be used.");
    EXPECT_TRUE(recorder.recordShortcut(platform::Shortcut(keySpace, Option | Command))) << "other modifiers are another shortcut";
}

TEST_F(SettingsWindow, ClickingTheRecorderRecordsTheNextKeyPressWithACommandKey)
{
    auto controller = open();
    auto recorder = controller->shortcutRecorder();
    click(recorder->viewId());
    ASSERT_TRUE(recorder->isRecording());

    // Space alone is turned down without ending the recording, so the next press can still be
    // recorded without another click.
    pressKey(keySpace);
    EXPECT_TRUE(recorder->isRecording()) << "a key without Command, Option or Control is not a shortcut";
    EXPECT_FALSE(prefs().objectForKey("Shortcut"));

    pressKey(keySpace, Shift | Command);
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_TRUE(recorder->shortcutValue());
    EXPECT_EQ(recorder->shortcutValue()->keyCode(), keySpace);
    EXPECT_EQ(recorder->shortcutValue()->modifierFlags(), Shift | Command);
    EXPECT_TRUE(prefs().objectForKey("Shortcut"));

    // Outside recording, Escape closes the window. Here the recorder takes the key first, so only
    // the recording ends and the earlier shortcut is kept.
    click(recorder->viewId());
    pressKey(keyEscape);
    EXPECT_TRUE(SettingsWindowController::shared()) << "Escape while recording stops recording; the window stays";
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->shortcutValue());

    click(recorder->viewId());
    // Unlike Space above, this key acts during recording without any modifier.
    pressKey(51);
    EXPECT_FALSE(recorder->shortcutValue());
    EXPECT_FALSE(prefs().objectForKey("Shortcut")) << "Delete clears the shortcut";
}
