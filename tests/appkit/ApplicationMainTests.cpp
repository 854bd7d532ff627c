/*
 * Follows the app through launch, quit, login and power-off on a simulated desktop. The desktop
 * makes a delegate from a factory at each launch, and that delegate writes the callbacks it hears
 * into a journal shared with the test. Tests compare the journal, the process records and the
 * recorded requests with the expected order. Most start the app through the desktop, while two
 * call the platform's entry functions themselves and so have to set up or remove the link to the
 * system first. The factory must be installed before the start, because that is when it is called.
 */
#include "platform/appkit/Alert.h"
#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationMain.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::Application;
using platform::ApplicationDelegate;
using platform::Notification;
using testsupport::TestDesktop;

namespace {

// What every delegate of one test heard, in order, across launches.
struct Journal {
    // Held through a shared pointer, so the delegates of several launches write to one list and
    // the test can read it after a delegate is gone.
    std::vector<std::string> calls;
};

// Notes each callback under its own name, such as "launch2 willTerminate", so a journal covering
// several launches shows which delegate was called.
class RecordingDelegate final : public ApplicationDelegate {
public:
    RecordingDelegate(std::shared_ptr<Journal> journal, std::string name)
        : m_journal(std::move(journal))
        , m_name(std::move(name)) { }

    // Runs at the end of the did-finish callback, after the note was made; left empty, nothing
    // more happens.
    std::function<void()> onDidFinish;
    bool refusesTermination { false };

    void applicationWillFinishLaunching(const Notification&) override { note("willFinish"); }
    void applicationDidFinishLaunching(const Notification&) override
    {
        // Read inside the callback, while the launch event is the current one. Without a system
        // there is none, and the shorter text is noted.
        auto& current = platform::AppleEventManager::sharedAppleEventManager().currentAppleEvent();
        note(current ? "didFinish with launch event" : "didFinish");
        if (onDidFinish)
            onDidFinish();
    }
    platform::ApplicationTerminateReply applicationShouldTerminate(Application&) override
    {
        // Noted before the reply is chosen, so a refusal leaves its trace too.
        note("shouldTerminate");
        return refusesTermination ? platform::ApplicationTerminateReply::Cancel : platform::ApplicationTerminateReply::Now;
    }
    void applicationWillTerminate(const Notification&) override { note("willTerminate"); }

private:
    void note(const std::string& what) { m_journal->calls.push_back(m_name + " " + what); }

    std::shared_ptr<Journal> m_journal;
    std::string m_name;
};

struct ApplicationMainTest : ::testing::Test {
    TestDesktop desktop;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Weak, so the fixture does not keep the delegate alive itself and the test can tell that the
    // application does.
    std::weak_ptr<RecordingDelegate> lastDelegate;
    // Grows each time the factory is called, so it counts real starts and not calls of `startApp`.
    int launches { 0 };

    void useRecordingDelegates(std::function<void(RecordingDelegate&)> configure = nullptr)
    {
        // `configure` is captured by copy because the factory runs at later launches, when this
        // function has long returned.
        desktop.setAppDelegateFactory([this, configure] {
            auto delegate = std::make_shared<RecordingDelegate>(journal, "launch" + std::to_string(++launches));
            if (configure)
                configure(*delegate);
            lastDelegate = delegate;
            return delegate;
        });
    }
};

TEST_F(ApplicationMainTest, LaunchConnectsThroughTheInstalledLinkAndDeliversTheLaunchCallbacks)
{
    useRecordingDelegates();
    auto pid = desktop.startApp();
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "launch1 willFinish", "launch1 didFinish with launch event" }));
    EXPECT_EQ(platform::Connection::shared().processIdentifier(), pid) << "the platform speaks for the launched process";
    EXPECT_FALSE(lastDelegate.expired()) << "the delegate outlives the factory's result";
    // The application must hold the very delegate the factory made, not just one of the same kind.
    EXPECT_EQ(Application::shared().delegate(), lastDelegate.lock());

    // The app is still running, so the factory is not called again and the count stays at 1.
    desktop.startApp();
    EXPECT_EQ(launches, 1) << "the running app is not started again";
}

TEST_F(ApplicationMainTest, QuitGoesThroughTheSystemToTheDelegate)
{
    useRecordingDelegates();
    auto pid = desktop.startApp();
    // Leaves out the launch callbacks, so the journal below holds the quit alone.
    journal->calls.clear();
    EXPECT_TRUE(desktop.quitApp());
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "launch1 shouldTerminate", "launch1 willTerminate" }));
    EXPECT_FALSE(desktop.isAppRunning());
    // The record of a process can still be read after its end, which is how the test sees that it
    // was terminated.
    auto ended = desktop.info(pid);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->terminated);
}

TEST_F(ApplicationMainTest, RequestsOfTheAppAreRecordedInOrderAcrossLaunches)
{
    useRecordingDelegates([](RecordingDelegate& delegate) {
        delegate.onDidFinish = [] {
            platform::Alert alert;
            alert.addButtonWithTitle("OK");
            alert.runModal();
        };
    });
    desktop.startApp();
    desktop.quitApp();
    desktop.startApp();
    // A copy, because entries are erased from it below.
    auto requests = desktop.appRequests();
    std::erase_if(requests, [](const std::string& name) { return name == "process.info"; });
    // Without the "process.info" requests, the first launch gives launch event, alert and exit.
    // The second gives only the first two, since that app is still running.
    EXPECT_EQ(requests, (std::vector<std::string> { "process.launchEvent", "alert.run", "process.exit", "process.launchEvent", "alert.run" }));
    desktop.clearAppRequests();
    EXPECT_TRUE(desktop.appRequests().empty());
}

// A refusal stops the quit after the question: the delegate never hears that the app will
// terminate, and the process stays.
TEST_F(ApplicationMainTest, DelegateThatRefusesKeepsTheAppRunning)
{
    useRecordingDelegates([](RecordingDelegate& delegate) { delegate.refusesTermination = true; });
    desktop.startApp();
    journal->calls.clear();
    EXPECT_FALSE(desktop.quitApp());
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "launch1 shouldTerminate" }));
    EXPECT_TRUE(desktop.isAppRunning());
}

TEST_F(ApplicationMainTest, SecondLaunchIsANewProcessInTheSameSystem)
{
    useRecordingDelegates([](RecordingDelegate& delegate) {
        delegate.onDidFinish = [] {
            // A missing key reads as 0, so the first launch stores 1 and the second 2. The second
            // value is reached only if the preferences outlive the first process.
            auto& defaults = platform::UserDefaults::standardUserDefaults();
            defaults.setObjectForKey(platform::PlistValue(defaults.integerForKey("Launches") + 1), "Launches");
        };
    });
    int fresh = 0;
    desktop.setBeforeAppLaunch([&fresh] { ++fresh; });
    // Taken before the first launch, to compare with the same process after the second one.
    auto strip = desktop.controlStrip();
    auto first = desktop.startApp();
    ASSERT_TRUE(desktop.quitApp());
    auto second = desktop.startApp();

    EXPECT_NE(second, first);
    EXPECT_EQ(fresh, 2) << "each new process starts clean";
    EXPECT_EQ(desktop.controlStrip(), strip) << "the Control Strip process is the one the first launch saw";
    EXPECT_EQ(platform::Connection::shared().processIdentifier(), second);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("Launches"), 2) << "preferences persist across launches";
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "launch1 willFinish", "launch1 didFinish with launch event", "launch1 shouldTerminate", "launch1 willTerminate", "launch2 willFinish", "launch2 didFinish with launch event" }));

    journal->calls.clear();
    // Addresses the process by its id, so the request has to find its way to the delegate that
    // belongs to that process.
    desktop.quit(second);
    desktop.runUntilIdle();
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "launch2 shouldTerminate", "launch2 willTerminate" }))
        << "a quit request for the app's process reaches the second delegate, not the first";
}

TEST_F(ApplicationMainTest, PowerOffAsksTheAppToQuitUnlessItAllowsSuddenTermination)
{
    for (bool sudden : { false, true }) {
        SCOPED_TRACE(sudden ? "sudden termination enabled" : "sudden termination disabled");
        // Each pass gets its own desktop and journal, so the first power-off leaves nothing behind
        // for the second.
        TestDesktop fresh;
        auto calls = std::make_shared<Journal>();
        fresh.setAppDelegateFactory([calls, sudden] {
            auto delegate = std::make_shared<RecordingDelegate>(calls, "app");
            // Sudden termination is switched on by the app itself once it has launched; from then
            // on a power-off may end it with no callback at all.
            if (sudden)
                delegate->onDidFinish = [] { Application::shared().enableSuddenTermination(); };
            return delegate;
        });
        fresh.startApp();
        calls->calls.clear();
        fresh.powerOff();
        fresh.runUntilIdle();
        EXPECT_FALSE(fresh.isAppRunning());
        if (sudden)
            EXPECT_TRUE(calls->calls.empty()) << "ended without being asked";
        else
            EXPECT_EQ(calls->calls, (std::vector<std::string> { "app shouldTerminate", "app willTerminate" }));
    }
}

TEST_F(ApplicationMainTest, LoginLaunchRunsTheBootstrapWithTheLoginEvent)
{
    std::optional<platform::FourCharCode> launchedAs;
    desktop.setAppDelegateFactory([&launchedAs, this] {
        auto delegate = std::make_shared<RecordingDelegate>(journal, "login");
        delegate->onDidFinish = [&launchedAs] {
            auto& event = platform::AppleEventManager::sharedAppleEventManager().currentAppleEvent();
            // A missing event or parameter leaves `launchedAs` empty, and the comparison at the
            // end then fails instead of the callback.
            if (auto data = event ? event->paramDescriptorForKeyword(platform::fourCharCode("prdt")) : std::nullopt)
                launchedAs = data->enumCodeValue();
        };
        return delegate;
    });
    desktop.addLoginItem(desktop.appPath("Vantory"));
    desktop.logIn();
    EXPECT_TRUE(desktop.isAppRunning());
    EXPECT_EQ(launchedAs, platform::fourCharCode("lgit"));
}

// Activations in quick succession, as a test makes them, still reach the app at distinct,
// increasing times, so an order of recency can be told from the times alone.
TEST_F(ApplicationMainTest, LaunchesAndActivationsHappenAtIncreasingTimes)
{
    std::vector<std::pair<std::string, double>> seen;
    // Kept in the test, outside the callback that registers the observers, for as long as
    // notifications are to be recorded.
    std::vector<platform::ObservationToken> tokens;
    useRecordingDelegates([&seen, &tokens](RecordingDelegate& delegate) {
        delegate.onDidFinish = [&seen, &tokens] {
            // Registered only once the app has finished launching, so the list holds what the test
            // does afterwards and not the app's own launch.
            auto& center = platform::Workspace::sharedWorkspace().notificationCenter();
            for (const char* name : { platform::Workspace::didLaunchApplicationNotification, platform::Workspace::didActivateApplicationNotification }) {
                tokens.push_back(center.addObserverForName(name, nullptr, [&seen](const Notification& note) {
                    auto* app = note.userInfoValue<std::shared_ptr<platform::RunningApplication>>(platform::Workspace::applicationUserInfoKey);
                    if (app && (*app)->bundleIdentifier())
                        seen.emplace_back(note.name + " " + *(*app)->bundleIdentifier(), platform::RunLoop::main().now());
                }));
            }
        };
    });
    desktop.startApp();
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    desktop.activate(editor);
    desktop.activate(notes);
    desktop.runUntilIdle();

    // Cuts each name after its "Did", which is what the 3 is for, so the comparison does not
    // depend on the names' prefix.
    std::vector<std::string> order;
    for (const auto& [what, when] : seen)
        order.push_back(what.substr(what.find("Did") + 3));
    EXPECT_EQ(order, (std::vector<std::string> { "LaunchApplicationNotification com.example.Editor", "ActivateApplicationNotification com.example.Editor", "LaunchApplicationNotification com.example.Notes", "ActivateApplicationNotification com.example.Notes", "ActivateApplicationNotification com.example.Editor", "ActivateApplicationNotification com.example.Notes" }));
    ASSERT_EQ(seen.size(), 6u);
    // A launch and the activation that comes with it belong to one action, so entries two apart
    // are compared: Editor's launch at 0 with Notes' launch at 2, then 2 with Editor's activation
    // at 4.
    for (std::size_t pair = 0; pair + 2 < seen.size(); pair += 2) {
        EXPECT_LT(seen[pair].second, seen[pair + 2].second) << "each action of the test later than the one before";
    }
    EXPECT_LT(*desktop.info(editor)->launchDate, *desktop.info(notes)->launchDate);
}

TEST_F(ApplicationMainTest, ApplicationMainRunsTheLoopUntilTheAppTerminates)
{
    // Launched through the workspace and not with `startApp`, so that the process exists while the
    // test itself calls the entry function for it.
    auto pid = desktop.workspace().launch(desktop.appPath("Vantory"));
    ASSERT_TRUE(pid);
    // Must be in place before `applicationMain` runs, because the app gets its connection from
    // this factory. The id is captured by value, unwrapped from the launch result.
    platform::setLinkFactory([this, pid = pid.value()] { return desktop.system().connect(pid); });
    double started = desktop.now();
    auto makeDelegate = [this] {
        auto delegate = std::make_shared<RecordingDelegate>(journal, "main");
        // The timer is what ends the run: without the call to `terminate` the loop would go on and
        // `applicationMain` would not return.
        delegate->onDidFinish = [] { platform::dispatchAfter(30, [] { Application::shared().terminate(); }); };
        return std::shared_ptr<ApplicationDelegate>(delegate);
    };
    std::string program = "Vantory";
    std::string flag = "-NSDocumentRevisionsDebugMode";
    // Laid out as C passes arguments to `main`, with a null at the end that the count of 2 leaves
    // out. The pointers lead into the two strings above, which must live through the call.
    char* argv[] = { program.data(), flag.data(), nullptr };

    int status = platform::applicationMain(2, argv, makeDelegate);
    EXPECT_EQ(status, 0);
    EXPECT_GE(desktop.now(), started + 30) << "the run loop ran the app's timer";
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "main willFinish", "main didFinish with launch event", "main shouldTerminate", "main willTerminate" }));
    EXPECT_TRUE(desktop.info(pid.value())->terminated);
    EXPECT_EQ(platform::applicationArguments(), (std::vector<std::string> { "Vantory", "-NSDocumentRevisionsDebugMode" }));
}

TEST(ApplicationMainWithoutSystem, LaunchCallbacksStillRun)
{
    TestDesktop desktop;
    // Both have to go: the factory, so that no new link is made, and the shared connection, so
    // that no earlier one is used.
    platform::setLinkFactory(nullptr);
    platform::Connection::setShared(nullptr);
    auto journal = std::make_shared<Journal>();
    // Runs only the launch part and returns, so no timer is needed here to end a loop.
    platform::launchApplication([journal] { return std::make_shared<RecordingDelegate>(journal, "alone"); });
    EXPECT_EQ(journal->calls, (std::vector<std::string> { "alone willFinish", "alone didFinish" })) << "no launch event without a system";
    EXPECT_FALSE(platform::Connection::shared().isConnected());
}

} // namespace
