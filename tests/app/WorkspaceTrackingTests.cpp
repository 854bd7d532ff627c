/*
 * Drives Vantory on a simulated desktop and checks how its delegate reacts when applications
 * launch, come forward or quit: which activation times it records, and whether the Touch Bar
 * switcher stays open. Launches and activations only queue notifications, so the tests let the
 * desktop run until idle before they read the delegate's state. Once an activation has closed the
 * switcher, a test that needs it again has to call showAppList.
 */
#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/Scrubber.h"

#include <algorithm>

namespace apptest {
namespace {

class TrackingTest : public SwitcherTest {
protected:
    // The empty list of pinned applications has to be stored before the launch. With it, the
    // switcher's entries in these tests are running applications alone.
    void SetUp() override
    {
        prefs().setObjectForKey(platform::PlistValue(platform::PlistArray {}), "PinnedApps");
        launchVantory();
    }

    // Gives -1 for an identifier with no recorded time, so a check for a time above 0 also fails
    // when nothing was recorded.
    double timeOf(const std::string& identifier)
    {
        auto found = delegate->activationTimes().find(identifier);
        return found == delegate->activationTimes().end() ? -1 : found->second;
    }
};

TEST_F(TrackingTest, EventRawValuesAreTheExchangedNumbers)
{
    // The casts pin the numbers themselves: reordering the enumerators would still compile but
    // fail here.
    EXPECT_EQ(static_cast<int>(vantory::WorkspaceObserver::Event::didLaunch), 0);
    EXPECT_EQ(static_cast<int>(vantory::WorkspaceObserver::Event::didTerminate), 1);
    EXPECT_EQ(static_cast<int>(vantory::WorkspaceObserver::Event::didActivate), 2);
    // did-activate, did-launch, did-terminate and will-power-off.
    EXPECT_EQ(delegate->workspaceObserver().observers().size(), 4u);
}

TEST_F(TrackingTest, AnotherApplicationComingForwardClosesTheSwitcher)
{
    // SetUp leaves the switcher open; without this check, finding it closed later would prove
    // nothing.
    ASSERT_TRUE(delegate->appListTouchBar());
    auto before = desktop.now();
    // Drops the requests made during start-up, so the counts below cover only what the editor's
    // launch caused.
    desktop.clearAppRequests();

    launchApp(editor);

    EXPECT_FALSE(delegate->appListTouchBar());
    EXPECT_GT(timeOf(editor), before);
    // Dismissed, not minimized.
    const auto& requests = desktop.appRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "touchBar.dismissSystemModal"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "touchBar.minimizeSystemModal"), 0);
}

TEST_F(TrackingTest, LaunchThenActivationKeepsTheLaterTime)
{
    // Launching without activation splits the two notifications, so that each can be given its own
    // time.
    auto pid = desktop.launchAt(desktop.appPath("Editor"), protocol::LaunchOptions::WithoutActivation);
    desktop.runUntilIdle();
    double launched = timeOf(editor);
    ASSERT_GT(launched, 0);
    // Launched without coming forward: the switcher stays.
    EXPECT_TRUE(delegate->appListTouchBar());

    desktop.advance(5);
    desktop.activate(pid);
    desktop.runUntilIdle();

    // The slack of 0.1 absorbs small clock steps. With a launch at 100, the recorded time must
    // exceed 104.9, which a kept launch time would not.
    EXPECT_GT(timeOf(editor), launched + 4.9);
}

struct HeldCase {
    const char* name;
    std::uint64_t modifiers;
    bool closes;
};

// The launch is drained before the modifiers are set, so the activation is the one event handled
// while they are held.
class ModifierAtActivation : public TrackingTest, public ::testing::WithParamInterface<HeldCase> { };

TEST_P(ModifierAtActivation, ShiftOrOptionHeldNowKeepsTheSwitcherOpen)
{
    auto pid = desktop.launchAt(desktop.appPath("Editor"), protocol::LaunchOptions::WithoutActivation);
    desktop.runUntilIdle();
    ASSERT_TRUE(delegate->appListTouchBar());
    desktop.activate(pid);
    // Held when the notification is handled, not when the application came forward.
    desktop.holdModifiers(GetParam().modifiers);
    desktop.runUntilIdle();

    // The negation turns the switcher's pointer into "is closed", which can be compared with the
    // expected flag.
    EXPECT_EQ(!delegate->appListTouchBar(), GetParam().closes);
    EXPECT_GT(timeOf(editor), 0);
}

// Command alone closes the switcher while Shift with Command does not, so the Shift bit has to be
// tested by itself rather than by comparing the whole mask.
INSTANTIATE_TEST_SUITE_P(Cases, ModifierAtActivation,
    ::testing::Values(HeldCase { "None", 0, true }, HeldCase { "Shift", Shift, false }, HeldCase { "Option", Option, false },
        HeldCase { "ShiftAndCommand", Shift | Command, false }, HeldCase { "Control", Control, true }, HeldCase { "Command", Command, true }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TrackingTest, VantoryComingForwardIsTimedAndKeepsTheSwitcherOpen)
{
    launchApp(editor);
    delegate->showAppList();
    // Another application has to be in front first, or showing the settings window would not bring
    // Vantory forward and no activation would follow.
    ASSERT_NE(desktop.frontmost(), desktop.appProcess());

    vantory::SettingsWindowController::show();
    desktop.runUntilIdle();

    ASSERT_EQ(desktop.frontmost(), desktop.appProcess());
    EXPECT_TRUE(delegate->appListTouchBar());
    EXPECT_GT(timeOf(vantoryIdentifier), 0);
}

TEST_F(TrackingTest, ApplicationWithoutBundleIdentifierIsNotTimedAndKeepsTheSwitcherOpen)
{
    // A bare executable outside an application bundle has no bundle identifier, and the identifier
    // is the key under which times are stored.
    auto tool = desktop.writeFile("usr/bin/tool", "#!/bin/sh\nexit 0\n");
    auto pid = desktop.startExecutable(tool);
    desktop.runUntilIdle();
    delegate->showAppList();
    // With no identifier to look up, the number of recorded times is what shows that nothing was
    // added.
    auto timesBefore = delegate->activationTimes().size();

    desktop.activate(pid);
    desktop.runUntilIdle();

    EXPECT_TRUE(delegate->appListTouchBar());
    EXPECT_EQ(delegate->activationTimes().size(), timesBefore);
}

TEST_F(TrackingTest, QuitWhileShownFadesTheIconAndKeepsItsPlace)
{
    auto editorPid = launchApp(editor);
    launchApp(browser);
    delegate->showAppList();
    ASSERT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser }));

    desktop.quit(editorPid);
    desktop.runUntilIdle();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser }));
    // Two items precede the running applications in the scrubber, so the editor, first of the
    // entries, is at index 2 and the browser at index 3.
    auto faded = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(2));
    auto kept = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(3));
    // The casts give null for a missing view or one of another type, so this has to stop the test
    // before the pointers are used.
    ASSERT_TRUE(faded && kept);
    EXPECT_DOUBLE_EQ(faded->imageView()->alphaValue(), 0.6);
    EXPECT_DOUBLE_EQ(kept->imageView()->alphaValue(), 1.0);
    auto shown = driver.scrubberItem(2);
    ASSERT_TRUE(shown);
}

TEST_F(TrackingTest, QuitAfterTheSwitcherClosedChangesNothing)
{
    auto editorPid = launchApp(editor);
    delegate->showAppList();
    // Hiding empties the list of running applications, so the quit that follows has no entry to
    // fade.
    delegate->hideAppList(true);
    ASSERT_TRUE(delegate->runningApps().empty());

    desktop.quit(editorPid);
    desktop.runUntilIdle();

    EXPECT_TRUE(delegate->runningApps().empty());
    // These are the two items that do not stand for running applications.
    EXPECT_EQ(delegate->scrubber()->numberOfItems(), 2);
}

} // namespace
} // namespace apptest
