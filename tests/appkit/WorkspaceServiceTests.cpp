/*
 * Checks Workspace, RunningApplication and their notifications against a simulated desktop. A test
 * acts on the desktop or on the workspace, lets the event loop turn with runUntilIdle(), and
 * compares what the observers recorded or what the workspace answers. Notifications arrive when
 * the loop turns and not inside the call that causes them, while questions such as
 * frontmostApplication() can be answered at once, so what may be expected depends on where
 * runUntilIdle() stands. The later tests count "workspace.snapshot" requests to fix when a list
 * already taken is used again and when it is asked for anew.
 */
#include "desktop/Workspace.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using platform::RunningApplication;
using platform::Workspace;
using testsupport::TestDesktop;

namespace {

// Records the workspace's application notifications as "name pid" lines.
struct WorkspaceServiceTest : ::testing::Test {
    // Declared first, so it exists before the workspace is looked up and goes after the observers
    // and the recorded objects are gone.
    TestDesktop desktop { TestDesktop::Options { true } };
    Workspace& workspace = Workspace::sharedWorkspace();
    std::vector<std::string> heard;
    // One entry for each notification that carries an application, in the order heard. Its indexes
    // match those of `heard` as long as no power-off line came in between.
    std::vector<std::shared_ptr<RunningApplication>> applications;
    // Each observer lives as long as its token. Declared last, the tokens are destroyed first, so
    // no observer can write to `heard` or `applications` after those are gone.
    std::vector<platform::ObservationToken> tokens;

    void SetUp() override
    {
        const std::pair<const char*, const char*> names[] = {
            { Workspace::didLaunchApplicationNotification, "launch" },
            { Workspace::didActivateApplicationNotification, "activate" },
            { Workspace::didHideApplicationNotification, "hide" },
            { Workspace::didTerminateApplicationNotification, "terminate" },
            { Workspace::willPowerOffNotification, "powerOff" },
        };
        for (const auto& entry : names) {
            // Copied into the lambda by value, since the loop variable is gone when a notification
            // arrives; the text it points to is a literal and stays.
            auto shortName = entry.second;
            // The null sender accepts the notification whoever posts it.
            tokens.push_back(workspace.notificationCenter().addObserverForName(entry.first, nullptr, [this, shortName](const platform::Notification& note) {
                // Null when the notification carries no application. The power-off line is then
                // the bare word "powerOff", without a pid.
                auto* application = note.userInfoValue<std::shared_ptr<RunningApplication>>(Workspace::applicationUserInfoKey);
                heard.push_back(std::string(shortName) + (application ? " " + std::to_string((*application)->processIdentifier()) : ""));
                if (application)
                    applications.push_back(*application);
            }));
        }
    }

    // Builds an expected line in the form the observers record: "launch" and 12 give "launch 12".
    std::string line(const char* what, protocol::ProcessId pid) { return std::string(what) + " " + std::to_string(pid); }
};

} // namespace

TEST_F(WorkspaceServiceTest, LaunchIsHeardOnALaterTurnAsLaunchThenActivate)
{
    // The app under test was in front before this launch, which is why it is the one expected to
    // come forward once Editor quits.
    auto editor = desktop.launch("com.example.Editor");
    EXPECT_TRUE(heard.empty()) << "nothing is delivered inside the call that caused it";
    desktop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string> { line("launch", editor), line("activate", editor) }));

    desktop.quit(editor);
    desktop.runUntilIdle();
    auto appUnderTest = *desktop.appProcess();
    EXPECT_EQ(heard, (std::vector<std::string> { line("launch", editor), line("activate", editor), line("terminate", editor), line("activate", appUnderTest) }))
        << "the application used before comes forward after the active one ends";
    // One object for each of the four lines above. Asserted, because the indexes below would
    // otherwise run past the end.
    ASSERT_EQ(applications.size(), 4u);
    // Index 0 came with Editor's launch and index 2 with its end. The two are compared as
    // pointers, so an equal copy would not pass.
    EXPECT_EQ(applications[0], applications[2]) << "one object for one process";
    EXPECT_TRUE(applications[0]->isTerminated());
}

TEST_F(WorkspaceServiceTest, RunningApplicationIsOneObjectKeptCurrentByEvents)
{
    auto editor = desktop.launch("com.example.Editor");
    // Read before anything lets the desktop's clock move on, so that the launch date can be
    // compared exactly below.
    double launchedAt = desktop.now();
    desktop.launch("com.example.Notes");
    // No turn has passed since the launches, yet both applications are listed: the list does not
    // wait for the launch notifications.
    auto list = workspace.runningApplications();
    ASSERT_EQ(list.size(), 4u) << "Control Strip, the app under test, Editor, Notes";
    // The list is in launch order, so Editor is at index 2, after Control Strip and the app under
    // test.
    auto app = list[2];
    // A second list must hold the same object, not another one describing the same process.
    EXPECT_EQ(app, workspace.runningApplications()[2]);
    EXPECT_EQ(app->processIdentifier(), editor);
    EXPECT_EQ(app->bundleURL(), desktop.appPath("Editor"));
    EXPECT_EQ(app->executableURL(), desktop.appPath("Editor") + "/Contents/MacOS/Editor");
    EXPECT_EQ(app->localizedName(), "Editor");
    EXPECT_EQ(app->launchDate()->unixTime(), launchedAt);
    EXPECT_TRUE(app->icon()->isValid());
    EXPECT_EQ(app->icon()->filePath(), desktop.appPath("Editor") + "/Contents/Resources/Editor.icns");
    EXPECT_EQ(list[3]->icon()->name(), std::string(platform::ImageNameGenericApplicationIcon)) << "no icon of its own";

    desktop.activate(editor);
    // Hiding the active application also takes it out of front, so both flags of the held object
    // are checked after the turn.
    desktop.hide(editor);
    EXPECT_FALSE(app->isHidden()) << "state changes arrive with the event";
    desktop.runUntilIdle();
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(app->isActive());
    // True tells that the request was accepted. The flags of `app` are read after the next turn,
    // when the events have brought them up to date.
    EXPECT_TRUE(app->unhide());
    EXPECT_TRUE(app->activateWithOptions(platform::ApplicationActivationOptions::ActivateIgnoringOtherApps));
    desktop.runUntilIdle();
    EXPECT_FALSE(app->isHidden());
    EXPECT_TRUE(app->isActive());
    EXPECT_EQ(workspace.frontmostApplication(), app);
    EXPECT_EQ(workspace.menuBarOwningApplication(), app);
}

TEST_F(WorkspaceServiceTest, ActivationFromABackgroundProcessNeedsIgnoringOtherApps)
{
    auto notes = desktop.launch("com.example.Notes");
    // Puts Editor in front, so that Notes has to be brought forward from behind another
    // application.
    desktop.launch("com.example.Editor");
    auto app = RunningApplication::runningApplicationWithProcessIdentifier(notes);
    // Refused, because neither this process nor Notes is in front and the option to ignore other
    // applications is absent.
    EXPECT_FALSE(app->activateWithOptions(platform::ApplicationActivationOptions::ActivateAllWindows));
    EXPECT_TRUE(app->activateWithOptions(platform::ApplicationActivationOptions::ActivateAllWindows
        | platform::ApplicationActivationOptions::ActivateIgnoringOtherApps));
    // The desktop receives both options joined as bits, and 3 is the two flags together. The
    // refused attempt before cannot have left this value, as it carried one flag.
    EXPECT_EQ(desktop.workspace().process(notes)->lastActivationOptions, 3u);
    // Asked of the desktop itself, so the change is visible without a turn of the loop.
    EXPECT_EQ(desktop.frontmost(), notes);
}

TEST_F(WorkspaceServiceTest, LaunchOfARunningBundleReopensIt)
{
    auto first = workspace.launchApplicationAtURL(desktop.appPath("Editor"), 0, {});
    ASSERT_TRUE(first);
    // Editor still runs from the first call, so this one gives back the same object and starts no
    // second process.
    auto second = workspace.launchApplicationAtURL(desktop.appPath("Editor"), 0, {});
    ASSERT_TRUE(second);
    EXPECT_EQ(first.value(), second.value());
    desktop.runUntilIdle();
    // Counted after the turn, when a second launch notification would have arrived too.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), line("launch", first.value()->processIdentifier())), 1);
    // The second call reaches the running process as a reopen, and the first one does not count as
    // such.
    EXPECT_EQ(desktop.workspace().process(first.value()->processIdentifier())->reopenCount, 1);

    // A launch that fails gives a result that tests false, for a path with no application as well
    // as for the "Broken" one.
    EXPECT_FALSE(workspace.launchApplicationAtURL(desktop.appPath("Missing"), 0, {}));
    EXPECT_FALSE(workspace.launchApplicationAtURL(desktop.appPath("Broken"), 0, {}));
}

TEST_F(WorkspaceServiceTest, RefusedTerminateKeepsTheApplicationRunning)
{
    auto editor = desktop.launch("com.example.Editor");
    desktop.setRefusesTerminate(editor, true);
    auto app = RunningApplication::runningApplicationWithProcessIdentifier(editor);
    // True means that the request was delivered. The application may still refuse it, so the
    // result must not be read as the end of the process.
    EXPECT_TRUE(app->terminate());
    desktop.runUntilIdle();
    EXPECT_FALSE(app->isTerminated());
    // The same turn delivers Editor's launch and activation, so `heard` has a last line to look
    // at.
    EXPECT_NE(heard.back(), line("terminate", editor));
    // The process is still found by its pid, and as the object handed out before.
    EXPECT_EQ(RunningApplication::runningApplicationWithProcessIdentifier(editor), app);
}

TEST_F(WorkspaceServiceTest, ExecutableWithoutBundleIsReportedWithoutIdentifier)
{
    auto tool = desktop.startExecutable("/usr/local/bin/tool");
    desktop.runUntilIdle();
    // Asserted, since applications[0] below exists only if the launch was heard. The single line
    // also shows that no activation followed.
    ASSERT_EQ(heard, (std::vector<std::string> { line("launch", tool) })) << "it does not come forward by itself";
    // Without a bundle, the identifier and the bundle's location are absent, not empty strings.
    EXPECT_FALSE(applications[0]->bundleIdentifier());
    EXPECT_FALSE(applications[0]->bundleURL());
    // The name is taken from the last part of the executable's path, "/usr/local/bin/tool".
    EXPECT_EQ(applications[0]->localizedName(), "tool");
}

TEST_F(WorkspaceServiceTest, ControlStripIsSeenAgainWithANewIdentifier)
{
    // Control Strip runs from the start of the test, so it is found though nothing was launched
    // here and no launch was heard.
    auto strips = RunningApplication::runningApplicationsWithBundleIdentifier("com.apple.controlstrip");
    ASSERT_EQ(strips.size(), 1u);
    // Keeps the object beyond the end of its process, to compare it with the successor below.
    auto old = strips[0];
    EXPECT_TRUE(old->terminate());
    desktop.runUntilIdle();
    auto fresh = RunningApplication::runningApplicationsWithBundleIdentifier("com.apple.controlstrip");
    ASSERT_EQ(fresh.size(), 1u);
    // The restarted strip is a new process with a new object; the old object keeps its pid and
    // stays terminated.
    EXPECT_NE(fresh[0]->processIdentifier(), old->processIdentifier());
    EXPECT_TRUE(old->isTerminated());
    // The end comes before the new launch, and no activation is heard: the strip does not take the
    // front when it returns.
    EXPECT_EQ(heard, (std::vector<std::string> { line("terminate", old->processIdentifier()), line("launch", fresh[0]->processIdentifier()) }));
}

TEST_F(WorkspaceServiceTest, WillPowerOffIsHeardBeforeEveryApplicationEnds)
{
    auto editor = desktop.launch("com.example.Editor");
    auto strip = *desktop.controlStrip();
    desktop.runUntilIdle();
    // Drops the launch and activation of Editor, so that front() below is the first line the
    // power-off caused.
    heard.clear();
    desktop.powerOff();
    desktop.runUntilIdle();
    ASSERT_FALSE(heard.empty());
    // The order is checked for this line alone. The terminations after it are searched for, as
    // they may come in whatever order.
    EXPECT_EQ(heard.front(), "powerOff");
    EXPECT_NE(std::find(heard.begin(), heard.end(), line("terminate", editor)), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), line("terminate", strip)), heard.end());
}

TEST_F(WorkspaceServiceTest, RemovedOrDestroyedTokensStopDelivery)
{
    int calls = 0;
    auto& center = workspace.notificationCenter();
    // No name means every notification, and the second argument limits the observer to those this
    // workspace sends.
    auto kept = center.addObserverForName(std::nullopt, &workspace, [&](const platform::Notification&) { ++calls; });
    auto removed = center.addObserverForName(std::nullopt, nullptr, [&](const platform::Notification&) { ++calls; });
    platform::ObservationToken removedByOther;
    removedByOther = center.addObserverForName(std::nullopt, nullptr, [&](const platform::Notification&) { ++calls; });
    // Ends another observer from inside a delivery, so the center must cope with its list changing
    // while it goes through it.
    auto remover = center.addObserverForName(std::nullopt, nullptr, [&](const platform::Notification&) { removedByOther.reset(); });
    // The address of `calls` merely serves as a sender that never posts, so this observer must
    // stay silent.
    auto otherSender = center.addObserverForName(std::nullopt, &calls, [&](const platform::Notification&) { ++calls; });
    // The remover was registered after its victim, so the victim still hears the first post.
    center.removeObserver(removed);
    // The fixture's own observers listen for other names, so "x" adds nothing to `heard`.
    center.postNotificationName("x", &workspace);
    // `kept` and `removedByOther` counted once each; `removed` was gone before the post and
    // `otherSender` did not match.
    EXPECT_EQ(calls, 2);
    center.postNotificationName("x", &workspace);
    // `removedByOther` ended during the first post, so just `kept` adds one: 2 + 1.
    EXPECT_EQ(calls, 3);
    // Destroying the tokens ends the fixture's observers. With `kept` gone as well, the launch
    // below must change neither `heard` nor `calls`.
    tokens.clear();
    kept.reset();
    desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(calls, 3);
}

TEST_F(WorkspaceServiceTest, PathsAndIconsOfInstalledApplications)
{
    EXPECT_EQ(workspace.URLForApplicationWithBundleIdentifier("com.example.Notes"), desktop.appPath("Notes"));
    EXPECT_FALSE(workspace.URLForApplicationWithBundleIdentifier("com.example.Gone"));
    // Browser has an icon of its own, 8 wide. The generic icon is 4 wide, so the size tells the
    // two apart.
    EXPECT_EQ(workspace.iconForFile(desktop.appPath("Browser"))->size().width, 8);
    // A path where nothing is installed still gets a usable icon, so callers need no null check
    // here.
    EXPECT_TRUE(workspace.iconForFile("/Applications/Gone.app")->isValid());
    EXPECT_TRUE(workspace.openURL("https://example.com/page?utm_source=app"));
    // The refused empty URL must also leave no trace in the list of opened ones below.
    EXPECT_FALSE(workspace.openURL(""));
    EXPECT_EQ(desktop.openedURLs(), (std::vector<std::string> { "https://example.com/page?utm_source=app" }));
    // The desktop records who asked, here the process under test.
    EXPECT_EQ(desktop.workspace().openedURLs()[0].opener, *desktop.appProcess());
}

namespace {

// Counts the list requests made since the last clearAppRequests(); the sums in the test below
// therefore grow from 1 to 3.
long snapshotsAsked(TestDesktop& desktop)
{
    const auto& requests = desktop.appRequests();
    return std::count(requests.begin(), requests.end(), std::string("workspace.snapshot"));
}

} // namespace

TEST_F(WorkspaceServiceTest, OneTurnAsksForTheListOnceWhileNothingElseHappens)
{
    auto notes = desktop.launch("com.example.Notes");
    desktop.runUntilIdle();
    desktop.clearAppRequests();
    // Control Strip, the app under test and Notes. This first question of the turn fetches the
    // list that the next three share.
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), notes);
    EXPECT_EQ(workspace.menuBarOwningApplication()->processIdentifier(), notes);
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(snapshotsAsked(desktop), 1);
    // A Touch Bar request cannot change the workspace, so the answer still holds after it.
    platform::DFRElementSetControlStripPresenceForIdentifier("com.example.item", true);
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), notes);
    EXPECT_EQ(snapshotsAsked(desktop), 1);

    // A later turn asks again, even when nothing was heard in between; the system answers that
    // nothing changed, and the list kept from before is the answer.
    auto before = workspace.runningApplications();
    // Ends the turn, and with it the time for which the list may be used without asking.
    desktop.runUntilIdle();
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), notes);
    // The vectors compare pointers, so the objects themselves must have been kept and not made
    // anew.
    EXPECT_EQ(workspace.runningApplications(), before);
    EXPECT_EQ(snapshotsAsked(desktop), 2);

    // Another process comes forward between turns: the next turn sees it.
    auto editor = desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), editor);
    EXPECT_EQ(workspace.runningApplications().size(), 4u);
    EXPECT_EQ(snapshotsAsked(desktop), 3);
}

// Everything after the first check happens within one turn: a request that may change the
// workspace has to drop the kept list by itself, without help from an event.
TEST_F(WorkspaceServiceTest, ARequestOfThisProcessMakesTheNextQuestionAskAgain)
{
    auto notes = desktop.launch("com.example.Notes");
    auto editor = desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    ASSERT_EQ(workspace.frontmostApplication()->processIdentifier(), editor);

    auto notesApp = RunningApplication::runningApplicationWithProcessIdentifier(notes);
    ASSERT_TRUE(notesApp->activateWithOptions(platform::ApplicationActivationOptions::ActivateIgnoringOtherApps));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), notes);

    ASSERT_TRUE(notesApp->hide());
    // Which application comes forward is left open; it only must not be the hidden one.
    EXPECT_NE(workspace.frontmostApplication()->processIdentifier(), notes);

    auto launched = workspace.launchApplicationAtURL(desktop.appPath("Browser"), 0, {});
    ASSERT_TRUE(launched);
    // Control Strip, the app under test, Notes, Editor and the Browser just launched.
    EXPECT_EQ(workspace.runningApplications().size(), 5u);
    EXPECT_EQ(workspace.frontmostApplication(), launched.value());
}

TEST_F(WorkspaceServiceTest, AnEventHeardInTheSameTurnMakesTheNextQuestionAskAgain)
{
    auto notes = desktop.launch("com.example.Notes");
    auto editor = desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    // Each activation of the test desktop first lets time pass, which delivers what is queued:
    // Editor's activation is queued before the list below is taken and heard after it.
    desktop.activate(notes);
    desktop.activate(editor);
    // For each activation heard, the pid the workspace answered and the pid the desktop holds to
    // be in front at that moment.
    std::vector<std::pair<protocol::ProcessId, protocol::ProcessId>> answeredAndTrue;
    auto token = workspace.notificationCenter().addObserverForName(Workspace::didActivateApplicationNotification, nullptr,
        [&](const platform::Notification&) {
            // With no application in front the desktop's side becomes 0, which then shows up as a
            // mismatch.
            answeredAndTrue.emplace_back(workspace.frontmostApplication()->processIdentifier(), desktop.frontmost().value_or(0));
        });
    // Fetches the list while Editor's event is still waiting, so a list that could go stale exists
    // before the event is heard.
    ASSERT_EQ(workspace.frontmostApplication()->processIdentifier(), editor);
    // Goes to the simulated workspace directly, not through the helper that lets time pass first.
    // Once Notes is in front, an answer still taken from the earlier list would name Editor and
    // differ.
    desktop.workspace().activate(notes, 0);
    desktop.runUntilIdle();
    // Editor's waiting activation and the one of Notes. The earlier activation of Notes was
    // delivered before this observer was added.
    ASSERT_EQ(answeredAndTrue.size(), 2u);
    for (const auto& [answered, truth] : answeredAndTrue)
        EXPECT_EQ(answered, truth) << "what the system says now, not the list taken before the event";
}

namespace {

long asked(TestDesktop& desktop, const char* name)
{
    const auto& requests = desktop.appRequests();
    return std::count(requests.begin(), requests.end(), std::string(name));
}

// Reads the bytes unchanged; the empty braces are the end-of-stream iterator. A file that cannot
// be opened gives an empty string.
std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The count of installed applications comes with the list of running ones, stays while nothing
// is installed, changed or removed, and moves with each of those.
TEST_F(WorkspaceServiceTest, InstalledApplicationsCountMovesOnlyWithTheInstalledApplications)
{
    desktop.runUntilIdle();
    desktop.clearAppRequests();
    auto first = workspace.installedApplicationsCount();
    ASSERT_TRUE(first);
    // Control Strip and the app under test, the state before any launch of this test.
    EXPECT_EQ(workspace.runningApplications().size(), 2u);
    EXPECT_EQ(asked(desktop, "workspace.snapshot"), 1) << "one question for both";
    // Questions about locations change nothing: the list and the count still hold after them.
    EXPECT_EQ(workspace.URLForApplicationWithBundleIdentifier("com.example.Notes"), desktop.appPath("Notes"));
    EXPECT_EQ(workspace.iconForFile(desktop.appPath("Notes"))->size().width, 4) << "Notes has no icon of its own: the generic one";
    EXPECT_EQ(workspace.installedApplicationsCount(), first);
    EXPECT_EQ(asked(desktop, "workspace.snapshot"), 1);

    desktop.launch("com.example.Editor");
    desktop.runUntilIdle();
    EXPECT_EQ(workspace.installedApplicationsCount(), first) << "a launch installs nothing";

    // Keeps each count seen so far, so that a change which brings back an older value fails as
    // well.
    std::vector<std::optional<std::uint64_t>> counts { first };
    // Lets the change be noticed in a turn of the loop, then requires a count not seen before and
    // remembers it.
    auto next = [&](const char* what) {
        desktop.runUntilIdle();
        auto count = workspace.installedApplicationsCount();
        EXPECT_TRUE(std::find(counts.begin(), counts.end(), count) == counts.end()) << what;
        counts.push_back(count);
    };
    desktop.writeApp("Later", { { "CFBundleIdentifier", "<string>com.example.Later</string>" } });
    next("installed");
    EXPECT_EQ(workspace.URLForApplicationWithBundleIdentifier("com.example.Later"), desktop.appPath("Later"));
    // The icon file alone moves the count, though the Info.plist of Notes does not name it yet.
    desktop.writeFile("Applications/Notes.app/Contents/Resources/Notes.png", fileContents(desktop.appPath("Browser") + "/Contents/Resources/Browser.png"));
    next("an icon file written");
    desktop.writeApp("Notes", { { "CFBundleIdentifier", "<string>com.example.Notes</string>" }, { "CFBundleIconFile", "<string>Notes.png</string>" } });
    next("Info.plist written");
    // Was 4, the generic icon, before. Now that the Info.plist names the copied file, Browser's 8
    // wide image is found, so no older icon may be kept.
    EXPECT_EQ(workspace.iconForFile(desktop.appPath("Notes"))->size().width, 8);
    std::filesystem::remove_all(desktop.appPath("Notes"));
    next("removed");
    EXPECT_FALSE(workspace.URLForApplicationWithBundleIdentifier("com.example.Notes"));
}
