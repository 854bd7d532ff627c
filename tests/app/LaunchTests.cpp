/*
 * Follows Vantory from launch to quit on a simulated desktop: the order of its requests, the move
 * prompt, the update reminder, when the settings and the switcher appear, the warm-up of the
 * Control Strip by Lampwick, and what quitting does to the Control Strip. Tests prepare bundle
 * information, preferences and desktop first, since the launch reads them, and then look at
 * alerts, windows, bars and stored values. Vantory runs inside the test process, so a test that
 * launches twice has to quit and call resetAppProcessState in between. Most launches go through
 * the fixture; launchRecorded does the same over a link that records requests.
 */
#include "tests/app/RecordingLink.h"
#include "tests/app/SwitcherFixture.h"

#include "desktop/AlertServer.h"
#include "desktop/ProcessHost.h"
#include "desktop/Workspace.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ApplicationMain.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/TestingHooks.h"
#include "protocol/WorkspaceMessages.h"

#include <map>
#include <optional>

namespace apptest {
namespace {

// Makes a property-list string element; the value goes in as it is, without escaping.
std::string str(const std::string& value)
{
    return "<string>" + value + "</string>";
}

class LaunchTest : public SwitcherTest {
protected:
    // Rewrites the fixture Vantory.app's Info.plist: the fixture's keys with these changes (a
    // value of none removes the key).
    void setVantoryInfo(const std::map<std::string, std::optional<std::string>>& changes)
    {
        // The map is keyed by name, so a change below replaces the default instead of adding a
        // second entry for the same key.
        std::map<std::string, std::optional<std::string>> keys {
            { "CFBundleIdentifier", str(vantoryIdentifier) },
            { "CFBundleName", str("Vantory") },
            { "CFBundleExecutable", str("Vantory") },
            { "CFBundleVersion", str("1") },
            { "CFBundleShortVersionString", str("1.0") },
            { "LSUIElement", "<true/>" },
            { "BuildTimestamp", str("1800000000") },
        };
        for (const auto& [key, value] : changes)
            keys[key] = value;
        std::vector<std::pair<std::string, std::string>> info;
        for (const auto& [key, value] : keys) {
            // A key whose value is none is left out here, which is how a change removes one of the
            // defaults.
            if (value)
                info.emplace_back(key, *value);
        }
        desktop.writeApp("Vantory", info);
        // writeApp gives every bundle a plain executable; Lampwick stays as it was.
    }

    // Old enough for the reminder: 1,800,000,000 (now) is later than this + 47,304,000.
    void makeBuildOutdated() { setVantoryInfo({ { "BuildTimestamp", str("1752695999") } }); }

    // Before the settings are first opened there is no shared controller, which counts as shown 0
    // times.
    std::size_t settingsWindowShown() const
    {
        const auto& controller = vantory::SettingsWindowController::shared();
        return controller ? controller->timesShown() : 0;
    }

    // Looks at what the Touch Bar really shows, found by the tray identifier, and not at the
    // delegate's own idea of it.
    bool switcherPresented()
    {
        for (const auto& bar : driver.shownBars()) {
            if (bar.trayIdentifier == std::string(vantoryIdentifier) + ".applist")
                return true;
        }
        return false;
    }

    // Launches Vantory as startApp does, through its own bootstrap, but over a link that
    // records every request it makes.
    std::vector<RecordedRequest> launchRecorded(std::function<std::string()> note = nullptr)
    {
        // The process must exist on the desktop first, because the link made below connects under
        // its process number.
        auto pid = desktop.workspace().launch(desktop.appBundlePath(), 0, {}, desktop::LaunchOrigin::User);
        EXPECT_TRUE(pid);
        // The running program is the test and not Vantory, so the main bundle has to be pointed at
        // the fixture's copy.
        platform::Bundle::setMainBundlePath(desktop.appBundlePath());
        platform::resetSharedUpdater();
        // Has to be set before launchApplication, so that the bootstrap's connection is the
        // recording one. The number is copied into the function, since it is called after this
        // statement is over.
        platform::setLinkFactory([this, pid = pid.value(), note] {
            return recordingLink(desktop.system().connect(pid), record, note);
        });
        platform::launchApplication([this] {
            // Also kept in the fixture, so that tests can reach the delegate after the launch.
            delegate = std::make_shared<vantory::AppDelegate>();
            return delegate;
        });
        desktop.runUntilIdle();
        return record;
    }

    // A member and not a local of launchRecorded, so the link still has a place to write to when
    // requests follow after that function has returned.
    std::vector<RecordedRequest> record;
};

// Builds by hand the keyed archive of a MASShortcut object, the form in which a shortcut was
// stored under the old key. The Uid values are positions in "$objects": the root is 1, the fields,
// whose "$class" is 2, the class description; position 0 holds "$null". Changing the order of that
// array means changing the numbers too.
platform::Data legacyShortcutArchive(std::int64_t keyCode, std::int64_t modifierFlags)
{
    using platform::PlistArray;
    using platform::PlistDictionary;
    using platform::Uid;
    PlistDictionary fields { { "KeyCode", keyCode }, { "ModifierFlags", modifierFlags }, { "$class", Uid { 2 } } };
    PlistDictionary archive {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", PlistDictionary { { "root", Uid { 1 } } } },
        { "$objects", PlistArray { "$null", fields, PlistDictionary { { "$classname", "MASShortcut" }, { "$classes", PlistArray { "MASShortcut", "NSObject" } } } } },
    };
    return platform::writePropertyList(archive, platform::PlistFormat::Binary).value();
}

// Checks the order by the position of the first request of each kind. The reminder, the tray
// button, the hot key, the activation and the bar must follow each other in this way.
TEST_F(LaunchTest, StepsReachTheSystemInTheirOrder)
{
    makeBuildOutdated();
    // The build counts as new, so the settings open and the launch also asks for activation.
    markBuildSeen = false;
    // Key code 49 with the Command bit 0x100000, stored under the old key only, so a registered
    // hot key shows that the old value was taken over.
    prefs().setObjectForKey(platform::PlistValue(legacyShortcutArchive(49, 0x100000)), "ShortcutToggle");
    auto log = installRecordingLampwick();

    // The note is kept with a request, so it tells whether Lampwick had already written to its log
    // when that request was made.
    launchRecorded([log] { return lineCount(log) > 0 ? "lampwick ran" : ""; });

    auto alert = firstIndexOf(record, "alert.run");
    auto trayItem = firstIndexOf(record, "touchBar.addSystemTrayItem");
    auto hotKey = firstIndexOf(record, "input.registerHotKey");
    auto activation = firstIndexOf(record, "workspace.activateApplication");
    auto presented = firstIndexOf(record, "touchBar.presentSystemModal");
    // Once the first position is known to be 0 or more, each later "greater than" check also
    // proves that its request was made at all. The assertions stop the test before a missing
    // position is used as an index.
    ASSERT_GE(alert, 0);
    ASSERT_GT(trayItem, alert);
    // Lampwick had ended before Vantory's own button went into the tray.
    EXPECT_EQ(record[static_cast<std::size_t>(alert)].note, "");
    // The note is empty at the alert and filled here, so Lampwick ran between the two.
    EXPECT_EQ(record[static_cast<std::size_t>(trayItem)].note, "lampwick ran");
    // The migrated legacy shortcut is what the global shortcut registers.
    ASSERT_GT(hotKey, trayItem);
    ASSERT_GT(activation, hotKey);
    ASSERT_GT(presented, activation);
    EXPECT_EQ(lineCount(log), 1u);
}

TEST_F(LaunchTest, MovePromptComesBeforeEverythingElse)
{
    makeBuildOutdated();
    // A copy in Downloads is what brings up the move prompt; the outdated build adds the reminder,
    // so that the order of two alerts can be seen.
    desktop.setAppBundlePath(desktop.copyApp("Downloads"));
    // Answers both alerts, unlike answerNextAlert, which the tests with a single alert use.
    desktop.answerAlerts(1);

    launchVantory();

    const auto& alerts = desktop.shownAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_NE(alerts[0].alert.messageText.find("Applications"), std::string::npos);
    EXPECT_EQ(alerts[1].alert.messageText, "An update might be available for Vantory.");
}

TEST_F(LaunchTest, ReminderShowsItsTextsAndVisitWebsiteOpensThePage)
{
    makeBuildOutdated();
    // Answers count from 0 in the order of the buttons, so this is "Visit Website" and 1 is
    // "Cancel".
    desktop.answerNextAlert(0);

    launchVantory();

    const auto& alerts = desktop.shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].alert.messageText, "An update might be available for Vantory.");
    EXPECT_EQ(alerts[0].alert.informativeText, "Please visit app website or contact the developer.");
    EXPECT_EQ(alerts[0].alert.style, platform::AlertStyle::Informational);
    EXPECT_EQ(alerts[0].alert.buttons, (std::vector<std::string> { "Visit Website", "Cancel" }));
    auto opened = desktop.openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // The page and the two tracking items are looked for one by one, which leaves the root address
    // of the website out of the test.
    EXPECT_NE(opened[0].find("vantory.html"), std::string::npos);
    EXPECT_NE(opened[0].find("utm_source=fs_note"), std::string::npos);
    EXPECT_NE(opened[0].find("utm_campaign=app"), std::string::npos);
    // The launch went on.
    EXPECT_TRUE(switcherPresented());
}

TEST_F(LaunchTest, CancelledReminderOpensNothingAndTheLaunchGoesOn)
{
    makeBuildOutdated();
    desktop.answerNextAlert(1);

    launchVantory();

    EXPECT_EQ(desktop.shownAlerts().size(), 1u);
    EXPECT_TRUE(desktop.openedURLs().empty());
    EXPECT_TRUE(switcherPresented());
    // The button in the Control Strip comes after the reminder, so its presence shows that the
    // launch was not cut short.
    EXPECT_TRUE(vantory::controlStripItem());
}

// One row of conditions for the reminder; reminds is the expected outcome, as one alert or none.
struct ReminderCase {
    const char* name;
    const char* buildTimestamp;
    bool ignoreTimestamp;
    protocol::OperatingSystemVersion system;
    bool reminds;
};

class ReminderTable : public LaunchTest, public ::testing::WithParamInterface<ReminderCase> { };

TEST_P(ReminderTable, OnlyAnOutdatedBuildOnANewEnoughSystemReminds)
{
    const auto& row = GetParam();
    setVantoryInfo({ { "BuildTimestamp", str(row.buildTimestamp) } });
    // Stored only when the row asks for it, so the other rows run with the preference absent.
    if (row.ignoreTimestamp)
        prefs().setObjectForKey(platform::PlistValue(true), "IgnoreTimestamp");
    // Set before the launch, which compares the system version with the oldest one that gets the
    // reminder.
    desktop.system().setOperatingSystemVersion(row.system);

    launchVantory();

    EXPECT_EQ(desktop.shownAlerts().size(), row.reminds ? 1u : 0u);
}

// The first two rows stand on either side of the limit: 1,752,695,999 + 47,304,000 is
// 1,799,999,999, before now, and 1,752,696,001 gives 1,800,000,001, one second after now. The
// system rows show the border between 10.14.6 and 10.15. IgnoreTimestamp and OlderSystem use a
// very old build, so only the preference or the system can keep the reminder away. A build time
// that is no number never reminds.
INSTANTIATE_TEST_SUITE_P(Cases, ReminderTable,
    ::testing::Values(ReminderCase { "Outdated", "1752695999", false, { 10, 15, 0 }, true },
        ReminderCase { "OneSecondShortOfTheLimit", "1752696001", false, { 12, 6, 0 }, false },
        ReminderCase { "IgnoreTimestamp", "1000000000", true, { 12, 6, 0 }, false },
        ReminderCase { "OlderSystem", "1000000000", false, { 10, 14, 6 }, false },
        ReminderCase { "NotANumber", "soon", false, { 12, 6, 0 }, false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LaunchTest, LaunchStartsTheUpdaterWhichThenChecksByItself)
{
    // The updater is shared by the whole process; dropping it makes this launch start a new one.
    platform::resetSharedUpdater();
    prefs().setObjectForKey(platform::PlistValue(root() + "/feed.plist"), "UpdaterFeedURL");

    launchVantory();
    desktop.runUntilIdle();

    // The test never asks for a check, so a stored time can only come from the updater's own first
    // check.
    EXPECT_TRUE(prefs().objectForKey("UpdaterLastCheckTime"));
    EXPECT_TRUE(switcherPresented());
}

TEST_F(LaunchTest, FirstLaunchByHandShowsSettingsAndSwitcherAndStoresTheBuild)
{
    // Leaves the build unmarked, so the stored VersionShown is absent and differs from build 1.
    markBuildSeen = false;

    launchVantory();

    EXPECT_EQ(settingsWindowShown(), 1u);
    // Storing the number is what keeps the settings closed at the next launch of this build.
    EXPECT_EQ(prefs().objectForKey("VersionShown"), platform::PlistValue(1));
    EXPECT_EQ(desktop.frontmost(), desktop.appProcess());
    EXPECT_TRUE(switcherPresented());
}

TEST_F(LaunchTest, SecondLaunchOfTheSameBuildLeavesTheSettingsClosed)
{
    markBuildSeen = false;
    launchVantory();
    ASSERT_TRUE(desktop.quitApp());
    // Without the reset, the settings controller of the first launch would still be there and
    // settingsWindowShown would count it.
    resetAppProcessState();

    launchVantory();

    // The first launch stored build 1, and this one finds the same number.
    EXPECT_EQ(settingsWindowShown(), 0u);
    EXPECT_TRUE(switcherPresented());
}

TEST_F(LaunchTest, OptionHeldOpensSettingsEvenForABuildSeenBefore)
{
    // The key has to be down before the launch. The build is marked as seen here, so Option alone
    // is the reason for the settings to open.
    desktop.holdModifiers(Option);

    launchVantory();

    EXPECT_EQ(settingsWindowShown(), 1u);
    EXPECT_TRUE(switcherPresented());
}

TEST_F(LaunchTest, VersionWithADotIsBuildZeroAndOpensNothingOnAFreshDomain)
{
    markBuildSeen = false;
    // "1.2" is no whole number and gives build 0. An absent VersionShown also reads as 0, so the
    // two are equal and nothing opens.
    setVantoryInfo({ { "CFBundleVersion", str("1.2") } });

    launchVantory();

    EXPECT_EQ(settingsWindowShown(), 0u);
}

TEST_F(LaunchTest, LoginItemLaunchStaysSilentButAddsTheButton)
{
    // A launch at login brings up no switcher and no window, but the tray button is still added.
    launchVantory(desktop::LaunchOrigin::LoginItem);

    EXPECT_FALSE(delegate->appListTouchBar());
    EXPECT_FALSE(switcherPresented());
    EXPECT_EQ(settingsWindowShown(), 0u);
    EXPECT_TRUE(driver.controlStripPresence(std::string(vantoryIdentifier) + ".controlStrip"));
}

TEST_F(LaunchTest, LaunchWithoutALaunchEventShowsTheSwitcher)
{
    // Started by the system and not as a login item, so the launch counts as one that shows the
    // switcher.
    launchVantory(desktop::LaunchOrigin::System);

    EXPECT_TRUE(switcherPresented());
}

// ---- Lampwick ----

TEST_F(LaunchTest, LampwickRunsOncePerControlStripProcess)
{
    auto log = installRecordingLampwick();
    auto controlStrip = desktop.controlStrip();
    ASSERT_TRUE(controlStrip);
    // Without the button a quit leaves the Control Strip process running.
    prefs().setObjectForKey(platform::PlistValue(false), "ControlStrip");

    launchVantory();
    EXPECT_EQ(lineCount(log), 1u);
    EXPECT_EQ(prefs().objectForKey("WarmControlStrip"), platform::PlistValue(static_cast<long long>(*controlStrip)));

    ASSERT_TRUE(desktop.quitApp());
    resetAppProcessState();
    // The second launch only proves something if the Control Strip is still the same process,
    // which is why the button was turned off above.
    ASSERT_EQ(desktop.controlStrip(), controlStrip);
    launchVantory();
    // The stored number equals the running process, so the count of runs stays at 1.
    EXPECT_EQ(lineCount(log), 1u);

    // A new Control Strip process is warmed at the next launch.
    ASSERT_TRUE(desktop.quitApp());
    resetAppProcessState();
    // The system starts the Control Strip again after its end, under a new process number that no
    // longer equals the stored one.
    desktop.kill(*controlStrip);
    desktop.runUntilIdle();
    auto restarted = desktop.controlStrip();
    ASSERT_TRUE(restarted);
    ASSERT_NE(restarted, controlStrip);
    launchVantory();
    EXPECT_EQ(lineCount(log), 2u);
    EXPECT_EQ(prefs().objectForKey("WarmControlStrip"), platform::PlistValue(static_cast<long long>(*restarted)));
}

TEST_F(LaunchTest, MissingLampwickStillStoresTheProcessAndTheLaunchGoesOn)
{
    // Nothing is left to run, so the start of Lampwick fails; the process number has to be stored
    // all the same.
    std::filesystem::remove(lampwickPath());

    launchVantory();

    EXPECT_EQ(prefs().objectForKey("WarmControlStrip"), platform::PlistValue(static_cast<long long>(*desktop.controlStrip())));
    EXPECT_TRUE(switcherPresented());
    EXPECT_TRUE(vantory::controlStripItem());
}

// Where every program fails to start: the Control Strip that the system starts again after its
// end does not come back while this host is installed.
class RefusingHost final : public desktop::ProcessHost {
public:
    // Always an error, so no process ever comes to life under this host and the other two methods
    // have nothing to do.
    base::Result<protocol::ProcessId> start(const desktop::Process&) override { return base::Error::make("refused for the test"); }
    void requestEnd(protocol::ProcessId) override { }
    void ended(protocol::ProcessId) override { }
};

struct NoControlStripCase {
    const char* name;
    // The number left by an earlier launch, or none when the preference was never written.
    std::optional<long long> stored;
    // Also decides what is expected on disk, since the number is stored only when Lampwick runs.
    bool lampwickRuns;
};

class NoControlStripTable : public LaunchTest, public ::testing::WithParamInterface<NoControlStripCase> { };

// A missing Control Strip counts as process 0. That is compared with the stored number, which
// reads as 0 when absent, and Lampwick runs only if the two differ.
TEST_P(NoControlStripTable, WarmUpComparesZero)
{
    auto log = installRecordingLampwick();
    if (GetParam().stored)
        prefs().setObjectForKey(platform::PlistValue(*GetParam().stored), "WarmControlStrip");
    auto controlStrip = desktop.controlStrip();
    ASSERT_TRUE(controlStrip);
    RefusingHost host;
    // Installed before the kill, so that the attempt to start the Control Strip again during
    // runUntilIdle is refused.
    desktop.workspace().setProcessHost(&host);
    desktop.kill(*controlStrip);
    desktop.runUntilIdle();
    // Taken out before the launch, because Vantory and Lampwick must be able to start, and because
    // the host is a local that the desktop must not keep.
    desktop.workspace().setProcessHost(nullptr);
    ASSERT_FALSE(desktop.controlStrip());

    launchVantory();

    EXPECT_EQ(lineCount(log), GetParam().lampwickRuns ? 1u : 0u);
    // What the domain holds on disk, without the registered default in front of it.
    platform::UserDefaults onDisk(vantoryIdentifier);
    // Stays empty for the row with nothing stored: the launch must not write a 0 that merely
    // repeats the default.
    std::optional<platform::PlistValue> expected;
    if (GetParam().lampwickRuns)
        expected = platform::PlistValue(0);
    else if (GetParam().stored)
        expected = platform::PlistValue(*GetParam().stored);
    EXPECT_EQ(onDisk.objectForKey("WarmControlStrip"), expected);
    EXPECT_TRUE(switcherPresented());
}

// With 4242 stored and no process, 4242 differs from 0, so Lampwick runs and 0 replaces it. In the
// other rows 0 meets 0 and nothing happens.
INSTANTIATE_TEST_SUITE_P(Cases, NoControlStripTable,
    ::testing::Values(NoControlStripCase { "NothingStoredNothingStartedNothingStored", std::nullopt, false },
        NoControlStripCase { "StoredZeroNothingStarted", 0, false },
        NoControlStripCase { "StoredProcessGoneLampwickRunsAndZeroIsStored", 4242, true }),
    [](const auto& row) { return std::string(row.param.name); });

// ---- termination ----

struct QuitCase {
    const char* name;
    // The ControlStrip preference as it stands before the launch, which decides whether the button
    // is added.
    bool buttonPreference;
    bool terminatesControlStrip;
};

class QuitTable : public LaunchTest, public ::testing::WithParamInterface<QuitCase> { };

TEST_P(QuitTable, ControlStripEndsAtQuitOnlyWhenTheButtonWasAdded)
{
    prefs().setObjectForKey(platform::PlistValue(GetParam().buttonPreference), "ControlStrip");
    launchVantory();
    auto before = desktop.controlStrip();
    ASSERT_TRUE(before);

    ASSERT_TRUE(desktop.quitApp());

    // The system starts an ended Control Strip again, so another process number after the quit is
    // the sign that it was ended.
    EXPECT_EQ(desktop.controlStrip() != before, GetParam().terminatesControlStrip);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitTable,
    ::testing::Values(QuitCase { "ButtonAdded", true, true }, QuitCase { "ButtonOffFromTheStart", false, false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LaunchTest, ButtonAddedThenRemovedStillEndsTheControlStripAtQuit)
{
    launchVantory();
    prefs().setObjectForKey(platform::PlistValue(false), "ControlStrip");
    // Lets the change of the preference reach Vantory, which then takes its button away.
    desktop.runUntilIdle();
    ASSERT_FALSE(vantory::controlStripItem());
    auto before = desktop.controlStrip();

    ASSERT_TRUE(desktop.quitApp());

    // Ending the Control Strip depends on the button having been added at some time in this run,
    // not on its being there at the quit.
    EXPECT_NE(desktop.controlStrip(), before);
}

TEST_F(LaunchTest, QuitAfterPowerOffWasAnnouncedLeavesTheControlStripAlone)
{
    launchVantory();
    auto before = desktop.controlStrip();
    // Only announces the power-off. Vantory keeps running, so the quit below is an ordinary one
    // that happens after the announcement.
    desktop.system().broadcast(protocol::WillPowerOffEvent {});
    desktop.runUntilIdle();
    ASSERT_TRUE(delegate->systemShuttingDown());
    const auto* process = desktop.workspace().process(*desktop.appProcess());
    ASSERT_TRUE(process);
    // From the announcement on, the system may end Vantory without asking it first.
    EXPECT_TRUE(process->suddenTerminationEnabled);

    ASSERT_TRUE(desktop.quitApp());

    // The system is going down anyway, so the quit skips the end of the Control Strip that it
    // would cause otherwise.
    EXPECT_EQ(desktop.controlStrip(), before);
}

TEST_F(LaunchTest, PowerOffEndsVantoryWithoutAskingTheControlStripToQuit)
{
    launchVantory();
    // Here the power-off is carried through, so Vantory ends without a call of quitApp.
    desktop.powerOff();
    desktop.runUntilIdle();

    // The fixture still holds the delegate after the process has ended, so its flag can be read.
    EXPECT_TRUE(delegate->systemShuttingDown());
    EXPECT_FALSE(desktop.isAppRunning());
}

} // namespace
} // namespace apptest
