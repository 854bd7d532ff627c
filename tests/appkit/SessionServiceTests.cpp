/*
 * Exercises application launch and termination, process information, login items and keyboard
 * input against a simulated desktop. The application tests start an app on a TestDesktop, attach a
 * recording delegate and then finish launching, in that order, because the launch event can be
 * read only during that last step. Requests then come from the desktop side, and runUntilIdle()
 * lets them reach the application before results are checked. Shared objects answer for the
 * current connection, so each test depends on which desktop or connection was set up last.
 */
#include "desktop/Workspace.h"
#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/HotKeyCenter.h"
#include "platform/appkit/ProcessInfo.h"
#include "platform/appkit/SharedFileList.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;
using testsupport::TestDesktop;

namespace {

// Notes the callbacks in the order they come, so a test can compare a whole sequence with one
// vector. A test sets terminateReply before a quit request to decide how that request is answered.
struct RecordingDelegate final : ApplicationDelegate {
    std::vector<std::string> calls;
    // Stays empty when no Apple event was current during didFinishLaunching.
    std::optional<AppleEventDescriptor> launchEvent;
    ApplicationTerminateReply terminateReply { ApplicationTerminateReply::Now };

    void applicationDidFinishLaunching(const Notification&) override
    {
        calls.push_back("didFinishLaunching");
        // Has to be copied here: once finishLaunching() returns, currentAppleEvent() is empty
        // again.
        launchEvent = AppleEventManager::sharedAppleEventManager().currentAppleEvent();
    }
    bool applicationShouldHandleReopenHasVisibleWindows(Application&, bool) override
    {
        calls.push_back("reopen");
        // As in AppKit, false means the application has nothing more to do for the reopen itself.
        return false;
    }
    ApplicationTerminateReply applicationShouldTerminate(Application&) override
    {
        calls.push_back("shouldTerminate");
        return terminateReply;
    }
    void applicationWillTerminate(const Notification&) override { calls.push_back("willTerminate"); }
};

struct ApplicationTest : ::testing::Test {
    TestDesktop desktop;
    // The fixture must own the delegate, because the application refers to it only weakly.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    // The app starts first, so that Application::shared() is the object of its connection. The
    // delegate goes in before finishLaunching(), or it would miss didFinishLaunching and the
    // launch event.
    void start(bool asLoginItem)
    {
        desktop.startApp(asLoginItem);
        Application::shared().setDelegate(delegate);
        Application::shared().finishLaunching();
    }
};

// Gives nothing in three cases: no event, an event other than "open application", or one without
// the property parameter. A test that must tell these apart checks the event itself first.
std::optional<FourCharCode> loginParameter(const std::optional<AppleEventDescriptor>& event)
{
    if (!event || event->eventID() != kAEOpenApplication)
        return std::nullopt;
    auto parameter = event->paramDescriptorForKeyword(keyAEPropData);
    return parameter ? std::optional(parameter->enumCodeValue()) : std::nullopt;
}

} // namespace

TEST_F(ApplicationTest, LaunchEventIsCurrentOnlyWhileLaunching)
{
    start(true);
    ASSERT_TRUE(delegate->launchEvent);
    EXPECT_EQ(delegate->launchEvent->eventClass(), kCoreEventClass);
    EXPECT_EQ(loginParameter(delegate->launchEvent), keyAELaunchedAsLogInItem);
    // The delegate's copy outlives the current event, which is why it could still be examined
    // above.
    EXPECT_FALSE(AppleEventManager::sharedAppleEventManager().currentAppleEvent());
}

TEST_F(ApplicationTest, UserLaunchHasNoLoginParameter)
{
    start(false);
    // Needed before the next check, since loginParameter() also gives nothing when there is no
    // event at all.
    ASSERT_TRUE(delegate->launchEvent);
    EXPECT_FALSE(loginParameter(delegate->launchEvent));
}

TEST_F(ApplicationTest, AProgramStartedWithoutTheSystemHasNoLaunchEvent)
{
    desktop.startApp(desktop::LaunchOrigin::System);
    Application::shared().setDelegate(delegate);
    Application::shared().finishLaunching();
    // Launching still completes and reaches the delegate; only the Apple event is absent.
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "didFinishLaunching" });
    EXPECT_FALSE(delegate->launchEvent);
}

TEST_F(ApplicationTest, LoggingInStartsTheAppAsALoginItem)
{
    // The item has to be listed before logIn(), because here the login, not startApp(), starts the
    // process.
    desktop.addLoginItem(desktop.appPath("Vantory"));
    desktop.logIn();
    ASSERT_TRUE(desktop.appProcess());
    Application::shared().setDelegate(delegate);
    Application::shared().finishLaunching();
    EXPECT_EQ(loginParameter(delegate->launchEvent), keyAELaunchedAsLogInItem);
}

TEST_F(ApplicationTest, ReopenAndTerminateRequestsReachTheDelegate)
{
    start(false);
    // The app is already running, so launching its path again leads to a reopen and not to a
    // second didFinishLaunching.
    desktop.launchAt(desktop.appPath("Vantory"));
    desktop.runUntilIdle();
    delegate->terminateReply = ApplicationTerminateReply::Cancel;
    desktop.quit(*desktop.appProcess());
    desktop.runUntilIdle();
    EXPECT_FALSE(desktop.info(*desktop.appProcess())->terminated) << "the delegate cancelled";

    delegate->terminateReply = ApplicationTerminateReply::Now;
    desktop.quit(*desktop.appProcess());
    desktop.runUntilIdle();
    // The first shouldTerminate belongs to the cancelled request and has no willTerminate after
    // it; the second was answered with Now and has one.
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "didFinishLaunching", "reopen", "shouldTerminate", "shouldTerminate", "willTerminate" }));
    EXPECT_TRUE(desktop.info(*desktop.appProcess())->terminated);
    EXPECT_TRUE(Application::shared().isTerminated());
}

// The delegate is weak, like every other one: the application does not keep it alive, and once
// it is gone the application goes on without it.
TEST_F(ApplicationTest, TheApplicationDoesNotKeepItsDelegateAlive)
{
    desktop.startApp();
    std::weak_ptr<RecordingDelegate> released;
    {
        auto shortLived = std::make_shared<RecordingDelegate>();
        released = shortLived;
        Application::shared().setDelegate(shortLived);
        EXPECT_EQ(Application::shared().delegate(), shortLived);
    }
    // The block held the only strong reference, so this would fail if the application kept one of
    // its own.
    EXPECT_TRUE(released.expired());
    EXPECT_FALSE(Application::shared().delegate());
    // Launching and quitting both run without a delegate here; with no one to ask, the quit
    // request goes through.
    Application::shared().finishLaunching();
    desktop.quit(*desktop.appProcess());
    desktop.runUntilIdle();
    EXPECT_TRUE(desktop.info(*desktop.appProcess())->terminated) << "nobody left to cancel";
}

TEST_F(ApplicationTest, PowerOffAsksUnlessSuddenTerminationIsEnabled)
{
    for (bool sudden : { false, true }) {
        // Each round needs its own desktop: the power-off ends every running app, and sudden
        // termination enabled in one round must not reach the other.
        TestDesktop fresh;
        // Held for the whole round, as the application does not keep it alive.
        auto recorder = std::make_shared<RecordingDelegate>();
        fresh.startApp();
        Application::shared().setDelegate(recorder);
        auto token = Workspace::sharedWorkspace().notificationCenter().addObserverForName(Workspace::willPowerOffNotification, nullptr,
            [&](const Notification&) {
                // This notification comes before the terminate question, so enabling sudden
                // termination here is early enough to skip both shouldTerminate and willTerminate.
                recorder->calls.push_back("willPowerOff");
                if (sudden)
                    Application::shared().enableSuddenTermination();
            });
        fresh.powerOff();
        fresh.runUntilIdle();
        auto expected = sudden ? std::vector<std::string> { "willPowerOff" }
                               : std::vector<std::string> { "willPowerOff", "shouldTerminate", "willTerminate" };
        EXPECT_EQ(recorder->calls, expected) << "sudden " << sudden;
        EXPECT_TRUE(fresh.workspace().running().empty());
    }
}

TEST_F(ApplicationTest, ActivateIgnoringOtherAppsBringsTheAppForward)
{
    start(false);
    desktop.launch("com.example.Editor");
    EXPECT_FALSE(Application::shared().isActive());
    Application::shared().activateIgnoringOtherApps(false);
    EXPECT_FALSE(Application::shared().isActive()) << "without the flag another active app keeps the focus";
    Application::shared().activateIgnoringOtherApps(true);
    EXPECT_TRUE(Application::shared().isActive());
}

TEST(ProcessInformation, NameAndSystemVersionComeFromTheSystem)
{
    // Taken before any desktop exists and used to the end of the test: the object looks up the
    // current connection on each call, so the reference remains good when the connection changes.
    // The first two checks need no connection to be current when the test starts.
    auto& info = ProcessInfo::processInfo();
    EXPECT_EQ(info.processIdentifier(), 0);
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({ 10, 0, 0 })) << "no system, no version to rely on";

    TestDesktop desktop;
    // The bundle's file name, display name and executable all differ, so processName() can match
    // only one of them.
    desktop.writeApp("Shown", { { "CFBundleIdentifier", "<string>com.example.shown</string>" }, { "CFBundleDisplayName", "<string>Shown To Users</string>" }, { "CFBundleExecutable", "<string>shownd</string>" } });
    auto pid = desktop.launchAt(desktop.appPath("Shown"));
    // Launching only creates the process on the desktop. This makes the test speak as that
    // process, after which its id and name are reported.
    platform::Connection::setShared(platform::Connection::make(desktop.system().connect(pid)));
    EXPECT_EQ(info.processIdentifier(), pid);
    EXPECT_EQ(info.processName(), "shownd") << "named after the executable, not the bundle's display name";

    desktop.system().setOperatingSystemVersion({ 10, 15, 0 });
    struct Case {
        OperatingSystemVersion asked;
        bool atLeast;
    };
    // Major, minor and patch are compared in that order and the first difference decides. 9.99.99
    // is met by 10.15.0 despite its larger minor and patch, while 10.15.1 fails on the patch
    // alone.
    for (auto [asked, atLeast] : { Case { { 10, 15, 0 }, true }, Case { { 10, 14, 6 }, true }, Case { { 10, 15, 1 }, false },
             Case { { 11, 0, 0 }, false }, Case { { 9, 99, 99 }, true } })
        EXPECT_EQ(info.isOperatingSystemAtLeastVersion(asked), atLeast) << asked.majorVersion << "." << asked.minorVersion << "." << asked.patchVersion;
    desktop.system().setOperatingSystemVersion({ 10, 14, 6 });
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({ 10, 15, 0 })) << "asked afresh each time";
}

TEST(LoginItemsList, SnapshotInsertAtTopRemoveAndResolve)
{
    TestDesktop desktop { TestDesktop::Options { true } };
    auto list = SharedFileList::create(SharedFileList::Type::SessionLoginItems);
    ASSERT_TRUE(list);
    // With these flags, resolving an item on an absent volume gives nothing; it neither asks the
    // user nor tries to mount the volume.
    auto flags = SharedFileListResolutionFlags::NoUserInteraction | SharedFileListResolutionFlags::DoNotMountVolumes;
    // Inserting succeeds although nothing exists at this path yet; the target matters only when
    // the item is resolved.
    auto external = list->insertItemURL(SharedFileList::InsertPosition::BeforeFirst, "/Volumes/External/Applications/Vantory.app");
    auto first = list->insertItemURL(SharedFileList::InsertPosition::BeforeFirst, desktop.appPath("Vantory"));
    // The same path may be listed twice. The two items are told apart by their identifiers.
    auto second = list->insertItemURL(SharedFileList::InsertPosition::BeforeFirst, desktop.appPath("Vantory"));
    ASSERT_TRUE(external && first && second);
    EXPECT_FALSE(list->insertItemURL(SharedFileList::InsertPosition::Last, desktop.appPath("Notes")));

    auto snapshot = list->copySnapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 3u);
    // Each insertion before the first pushes the others down, so the order is second, first,
    // external: the reverse of the order of insertion.
    EXPECT_EQ((*snapshot)[0]->identifier(), second->identifier()) << "inserted at the top";
    EXPECT_EQ((*snapshot)[2]->copyResolvedURL(flags), std::nullopt) << "volume not mounted";
    EXPECT_EQ((*snapshot)[1]->copyResolvedURL(flags), desktop.appPath("Vantory"));

    // Creating the directory under the desktop's root plays the part of mounting the volume. The
    // item inserted earlier finds it, because the path is resolved afresh on each call.
    std::filesystem::create_directories(desktop.root() + "/Volumes/External/Applications/Vantory.app");
    EXPECT_EQ(external->copyResolvedURL(flags), desktop.root() + "/Volumes/External/Applications/Vantory.app") << "once mounted";

    EXPECT_TRUE(list->remove(*first));
    // Removal goes by item and not by path: a second removal of the same item fails, and the other
    // entry for the same app stays at the top.
    EXPECT_FALSE(list->remove(*first));
    EXPECT_EQ(list->copySnapshot()->size(), 2u);
    EXPECT_EQ(desktop.loginItemPaths().front(), desktop.appPath("Vantory"));
}

TEST(LoginItemsList, UnavailableWithoutASystem)
{
    // Drops whatever connection an earlier test may have left current.
    Connection::setShared(nullptr);
    EXPECT_FALSE(SharedFileList::create(SharedFileList::Type::SessionLoginItems));
}

TEST(Input, ModifierFlagsAndHotKeys)
{
    TestDesktop desktop { TestDesktop::Options { true } };
    desktop.holdModifiers(EventModifierFlags::Shift | EventModifierFlags::Option | 0x102);
    // The raw flags also hold the low bits 0x102, so without the mask a comparison with Shift |
    // Option would fail.
    EXPECT_EQ(Event::modifierFlags() & EventModifierFlags::DeviceIndependentFlagsMask, EventModifierFlags::Shift | EventModifierFlags::Option);
    EXPECT_EQ(Event::modifierFlags() & 0xffff, 0x102u) << "device bits are passed on for callers to mask";

    int presses = 0;
    auto token = HotKeyCenter::registerHotKey(49, EventModifierFlags::Command | EventModifierFlags::Shift, [&] { ++presses; });
    ASSERT_TRUE(token);
    // Adds 100 to the same counter, so a press delivered to the wrong handler would show in the
    // counts below.
    auto other = HotKeyCenter::registerHotKey(50, EventModifierFlags::Command, [&] { presses += 100; });
    // The result tells at once whether a hot key takes the press; its handler runs only when the
    // loop turns.
    EXPECT_TRUE(desktop.pressKey(49, EventModifierFlags::Command | EventModifierFlags::Shift));
    EXPECT_EQ(presses, 0) << "delivered on a later turn";
    desktop.runUntilIdle();
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(desktop.pressKey(49)) << "Shift and Option are held, not Command and Shift";
    desktop.holdModifiers(EventModifierFlags::Command | EventModifierFlags::Shift);
    EXPECT_TRUE(desktop.pressKey(49)) << "a key pressed alone goes with the modifiers held";
    desktop.runUntilIdle();
    EXPECT_EQ(presses, 2);
    // Ends the registration, so the same key and modifiers are no longer taken.
    token->reset();
    EXPECT_FALSE(desktop.pressKey(49, EventModifierFlags::Command | EventModifierFlags::Shift));

    auto shortcuts = HotKeyCenter::systemShortcuts();
    // Only the presence of key 48 with Command is required; the list may hold other shortcuts in
    // whatever order.
    EXPECT_NE(std::find_if(shortcuts.begin(), shortcuts.end(), [](const auto& shortcut) {
        return shortcut.keyCode == 48 && shortcut.modifiers == EventModifierFlags::Command;
    }),
        shortcuts.end());
}
