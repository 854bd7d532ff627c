/*
 * Runs the two kinds of application entry, running and pinned, against a simulated desktop with
 * Vantory launched. A test builds an entry, calls activate, lets the desktop run until idle and
 * then looks at the frontmost process and the stored switch count. The running entry adds to that
 * count, while the pinned one launches its application and leaves the count alone. The last test
 * needs two desktops in turn and therefore does without the fixture.
 */
#include "tests/app/SwitcherFixture.h"

#include "app/model/RunningApplicationItem.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"

namespace apptest {
namespace {

class AppItemTest : public SwitcherTest {
protected:
    // Vantory is up before a test body starts, so applications launched there appear while it is
    // already running.
    void SetUp() override { launchVantory(); }

    std::shared_ptr<platform::RunningApplication> running(protocol::ProcessId pid)
    {
        return platform::RunningApplication::runningApplicationWithProcessIdentifier(pid);
    }

    // Reads the count through the application's own setting; the tests of odd stored values look
    // at the preferences directly instead.
    std::int64_t switches() { return vantory::appSwitchCountSetting().get(); }
};

TEST_F(AppItemTest, RunningEntryActivatesAllWindowsAndCountsASwitch)
{
    auto editorPid = launchApp(editor);
    // A second application started after the editor keeps the frontmost check from passing merely
    // because the editor was launched last.
    launchApp(browser);
    vantory::RunningApplicationItem item(running(editorPid));

    item.activate();
    desktop.runUntilIdle();

    EXPECT_EQ(desktop.frontmost(), editorPid);
    // The process number is unchanged, so the editor was brought forward and not started a second
    // time.
    EXPECT_EQ(desktop.pidOf(editor), editorPid);
    // All windows and ignoring other applications: raw value 3.
    EXPECT_EQ(desktop.workspace().process(editorPid)->lastActivationOptions, 3u);
    EXPECT_EQ(switches(), 1);
    EXPECT_EQ(item.bundleIdentifier(), editor);
    EXPECT_EQ(item.localizedName(), "Editor");
    EXPECT_TRUE(item.icon());
    EXPECT_FALSE(item.isTerminated());
}

TEST_F(AppItemTest, EntryWhoseProcessEndedIsStartedAgainAndCounted)
{
    auto editorPid = launchApp(editor);
    vantory::RunningApplicationItem item(running(editorPid));
    desktop.kill(editorPid);
    // The end of the process has to reach the entry before activate, since a terminated entry
    // takes the path that launches the application again.
    desktop.runUntilIdle();
    ASSERT_TRUE(item.isTerminated());

    item.activate();
    desktop.runUntilIdle();

    auto again = desktop.pidOf(editor);
    ASSERT_TRUE(again);
    // A new process number shows a real restart; the restart still counts as one switch.
    EXPECT_NE(*again, editorPid);
    EXPECT_EQ(switches(), 1);
}

TEST_F(AppItemTest, ApplicationWithoutABundleIsStillActivatedAndCounted)
{
    // A bare script outside an application bundle gives a process with no bundle URL, so
    // activation has to work from the process itself.
    auto tool = desktop.writeFile("usr/bin/tool", "#!/bin/sh\nexit 0\n");
    auto pid = desktop.startExecutable(tool);
    launchApp(browser);
    auto application = running(pid);
    ASSERT_TRUE(application);
    ASSERT_FALSE(application->bundleURL());
    vantory::RunningApplicationItem item(application);

    item.activate();
    desktop.runUntilIdle();

    EXPECT_EQ(desktop.frontmost(), pid);
    EXPECT_EQ(switches(), 1);
}

TEST_F(AppItemTest, SwitchCountHoldingAStringCountsFromZero)
{
    // The text "many" reads as 0, so one activation stores the integer 1 in place of the string.
    prefs().setObjectForKey(platform::PlistValue("many"), "AppSwitchCount");
    vantory::RunningApplicationItem item(running(launchApp(editor)));

    item.activate();

    EXPECT_EQ(prefs().objectForKey("AppSwitchCount"), platform::PlistValue(1));
}

TEST_F(AppItemTest, SwitchCountAtTheLargestIntegerStaysThere)
{
    // Adding one to INT64_MAX would overflow a signed integer, so the count has to stop at that
    // value.
    prefs().setObjectForKey(platform::PlistValue(static_cast<long long>(INT64_MAX)), "AppSwitchCount");
    vantory::RunningApplicationItem item(running(launchApp(editor)));

    item.activate();

    EXPECT_EQ(prefs().objectForKey("AppSwitchCount"), platform::PlistValue(static_cast<long long>(INT64_MAX)));
}

struct NameCase {
    const char* identifier;
    const char* name;
};

class PinnedNameTable : public AppItemTest, public ::testing::WithParamInterface<NameCase> { };

// The name is the part after the last dot with each word capitalised and its other letters made
// small: "com.example.TextPad" gives "Textpad" and "com.example.my app" gives "My App". Without a
// dot, or with nothing after the last one, the name is present but empty.
TEST_P(PinnedNameTable, NotInstalledNameComesFromTheIdentifier)
{
    vantory::PinnedApp pinned(std::string(GetParam().identifier));

    EXPECT_EQ(pinned.localizedName(), GetParam().name);
    EXPECT_FALSE(pinned.icon());
    EXPECT_TRUE(pinned.isTerminated());
}

INSTANTIATE_TEST_SUITE_P(Cases, PinnedNameTable,
    ::testing::Values(NameCase { "com.example.TextPad", "Textpad" }, NameCase { "nodots", "" }, NameCase { "com.example.", "" },
        NameCase { "com.example.my app", "My App" }));

TEST_F(AppItemTest, PinnedWithoutIdentifierHasNoName)
{
    // No identifier gives no name, unlike "nodots" above, which gives an empty one.
    EXPECT_FALSE(vantory::PinnedApp(std::nullopt).localizedName());
}

TEST_F(AppItemTest, InstalledPinnedEntryHasTheBundlesNameAndIconAndLaunchesWithoutCounting)
{
    vantory::PinnedApp pinned { std::string(browser) };
    EXPECT_EQ(pinned.localizedName(), "Browser");
    auto icon = pinned.icon();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isValid());

    pinned.activate();
    desktop.runUntilIdle();

    EXPECT_TRUE(desktop.pidOf(browser));
    EXPECT_EQ(desktop.frontmost(), desktop.pidOf(browser));
    EXPECT_EQ(switches(), 0);
    // The entry still reports itself terminated while the browser runs: a pinned entry does not
    // follow the process it launched.
    EXPECT_TRUE(pinned.isTerminated());
}

TEST_F(AppItemTest, PinnedEntryNotInstalledDoesNothing)
{
    vantory::PinnedApp pinned(std::string("com.example.Gone"));
    // The number of processes before activation is the measure that nothing was started.
    auto before = desktop.workspace().running().size();

    pinned.activate();
    desktop.runUntilIdle();

    EXPECT_EQ(desktop.workspace().running().size(), before);
    EXPECT_EQ(switches(), 0);
}

// A pinned entry outlives the connection it learnt its application on: a system reached on a
// new connection is asked again, even when its count of installed applications happens to be
// the same as the last one's.
TEST(PinnedEntryAcrossSystems, IsAskedAgainOnANewConnection)
{
    // This test has no fixture to reset the process-wide state, so it does so itself at the start
    // and at the end.
    resetAppProcessState();
    vantory::PinnedApp pinned { std::string("com.example.Later") };
    std::optional<std::uint64_t> firstCount;
    {
        // The inner scope ends the first desktop before the second starts, while the pinned entry
        // lives on across both.
        TestDesktop first { TestDesktop::Options { true } };
        first.writeApp("Drawing", { { "CFBundleIdentifier", "<string>com.example.Later</string>" } });
        first.runUntilIdle();
        EXPECT_EQ(pinned.localizedName(), "Drawing");
        firstCount = platform::Workspace::sharedWorkspace().installedApplicationsCount();
    }
    TestDesktop second { TestDesktop::Options { true } };
    second.writeApp("Other", { { "CFBundleIdentifier", "<string>com.example.Other</string>" } });
    second.runUntilIdle();
    // With equal counts, an entry that compared only the count would keep "Drawing"; this makes
    // sure the test really sets up that case.
    ASSERT_EQ(platform::Workspace::sharedWorkspace().installedApplicationsCount(), firstCount) << "the case this guards: the same count";
    // With no such application on the second desktop, the name comes from the identifier
    // "com.example.Later" again.
    EXPECT_EQ(pinned.localizedName(), "Later") << "not installed on this system";
    resetAppProcessState();
}

} // namespace
} // namespace apptest
