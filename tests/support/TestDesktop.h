#pragma once

#include "desktop/AlertServer.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "platform/appkit/ApplicationMain.h"
#include "platform/appkit/Forward.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/WorkspaceMessages.h"
#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using protocol::ProcessId;

class TouchBarDriver;

// The simulated system in this process, for tests. Construction makes a fresh temporary root
// (set as VANTORY_ROOT), a main run loop on a virtual clock, fixture bundles, and the system
// with its Control Strip running. Destruction removes the root and restores the environment.
//
// Fixture applications (all under ROOT/Applications unless said otherwise):
//   com.example.Editor     Editor.app      regular, icon Editor.icns (PNG inside)
//   com.example.Browser    Browser.app     regular, icon Browser.png
//   com.example.Notes      Notes.app       regular, no icon of its own
//   com.example.Menulet    Menulet.app     accessory (LSUIElement)
//   com.example.Daemon     Daemon.app      background only (LSBackgroundOnly)
//   (no identifier)        Nameless.app    regular, Info.plist without CFBundleIdentifier
//   com.example.vantory    Vantory.app     the app under test, see startApp(); an agent with
//                                          BuildTimestamp, the auxiliary executable Lampwick
//                                          and the images StarTemplate and UnstarTemplate;
//                                          with VANTORY_SOURCE_DIR set, its Resources also get
//                                          the string tables, images and other files of the
//                                          source tree's resources/ folder (see below)
//   com.apple.controlstrip System/Library/CoreServices/ControlStrip.app, background only
//   Broken.app             a folder without Info.plist (not an application)
// and CoreTypes.bundle with GenericApplicationIcon.icns, GenericDocumentIcon.icns and
// SidebarApplicationsFolder.icns.
class TestDesktop {
public:
    struct Options {
        // Start the app under test at once (a user launch) and connect the platform to it.
        bool startApp { false };
    };

    // Every launch, activation, key press and touch made through the test desktop (and startApp,
    // quitApp) first moves the virtual clock on by this much, after delivering what is pending, so two of them never
    // happen at the same time and what an application records of them is ordered as they were.
    // Small next to the 0.1 s of deferred work, so a test still controls what comes first.
    static constexpr double userActionInterval = 0.001;

    TestDesktop();
    explicit TestDesktop(Options options);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    desktop::System& system() { return *m_system; }
    desktop::Workspace& workspace();
    platform::RunLoop& loop() { return *m_mainLoop.loop; }
    const std::string& root() const { return m_root; }
    // A path just outside the root, removed with it (TemporaryRoot::beside).
    std::filesystem::path besideRoot(std::string_view suffix) { return m_temporaryRoot.beside(suffix); }
    // ROOT/Applications/NAME.app
    std::string appPath(const std::string& name) const;

    // ---- the app under test ----
    // Launches Vantory.app as the user (or the login mechanism) would and connects the
    // platform's shared connection to it. Returns its process identifier. While it runs, a
    // second call only connects again.
    //
    // With an application delegate factory set, a launch runs the application's own bootstrap
    // in this process (platform::launchApplication through the link factory that the test
    // desktop installs): the application object is made with the delegate and the launch
    // callbacks run before startApp returns; the test then drives the run loop.
    ProcessId startApp(bool asLoginItem = false);
    // The same with any origin: LaunchOrigin::System starts it without a launch event, as a
    // program started from a shell has none.
    ProcessId startApp(desktop::LaunchOrigin origin);
    // The process of the app under test, as last started (it may have ended since).
    std::optional<ProcessId> appProcess() const { return m_appProcess; }
    bool isAppRunning() const;
    static constexpr const char* appBundleIdentifier = "com.example.vantory";
    void setAppDelegateFactory(platform::DelegateFactory factory) { m_delegateFactory = std::move(factory); }
    // Runs before each new process of the app under test starts from its main (with a delegate
    // factory set): the place to forget process-wide state that a real new process would not
    // have. The preferences store stays: what it holds is on disk anyway, and what was
    // registered in it stays registered, as objects that registered once may expect.
    void setBeforeAppLaunch(std::function<void()> work) { m_beforeAppLaunch = std::move(work); }
    // Where startApp launches the app from; ROOT/Applications/Vantory.app unless set.
    void setAppBundlePath(std::string path) { m_appBundlePath = std::move(path); }
    const std::string& appBundlePath() const { return m_appBundlePath; }
    // A copy of the fixture Vantory.app in ROOT/FOLDER (made when missing); returns its path.
    std::string copyApp(const std::string& folder) const;
    // Quits the app under test as the system would when the user chooses Quit: a terminate
    // request through the system, which the application object answers (its delegate may
    // refuse). Returns whether the process ended. The next startApp launches it again, in the
    // same system: the Control Strip process and the preferences on disk stay as they are.
    bool quitApp();

    // The requests the app under test made of the system, by message name, in order, over
    // every launch since construction or the last clearAppRequests(); what the app asked for is
    // how a test sees the order of its steps.
    const std::vector<std::string>& appRequests() const { return *m_appRequests; }
    void clearAppRequests() { m_appRequests->clear(); }

    // ---- alerts ----
    // The alerts processes ran, with how they ended. Unanswered ones end with their last button.
    desktop::AlertServer& alerts();
    const std::vector<desktop::AlertServer::Shown>& shownAlerts();
    // The next alert ends with this button (0 for the first), queued in order.
    void answerNextAlert(std::int64_t buttonIndex, bool suppressed = false);
    // Every alert without a queued answer ends with this button from now on.
    void answerAlerts(std::int64_t buttonIndex, bool suppressed = false);

    // ---- other applications (simulated processes) ----
    // Launches (or reopens) the application with this bundle identifier; it comes forward.
    ProcessId launch(const std::string& bundleIdentifier);
    ProcessId launchAt(const std::string& bundlePath, std::uint32_t options = 0);
    // Starts an executable that has no bundle: no bundle identifier, no bundle path.
    ProcessId startExecutable(const std::string& path);
    // As the user clicking its Dock icon: no focus rule applies.
    void activate(ProcessId pid);
    void hide(ProcessId pid);
    void unhide(ProcessId pid);
    // A quit request, which a process told to refuse ignores.
    void quit(ProcessId pid);
    // The process ends at once, whatever it says (a crash, or kill).
    void kill(ProcessId pid);
    void setRefusesTerminate(ProcessId pid, bool refuses);
    void powerOff();
    void logIn();

    // The process of a running application with this bundle identifier, if any.
    std::optional<ProcessId> pidOf(const std::string& bundleIdentifier) const;
    std::optional<protocol::ApplicationInfo> info(ProcessId pid) const;
    std::optional<ProcessId> frontmost() const;
    std::optional<ProcessId> menuBarOwner() const;
    std::optional<ProcessId> controlStrip() const;

    // ---- input ----
    void holdModifiers(std::uint64_t flags);
    void releaseModifiers() { holdModifiers(0); }
    // A key press with the modifiers held now, or with these: routed (on a later turn) to the
    // process whose global hot key matches. Returns whether one did.
    bool pressKey(std::uint32_t keyCode);
    bool pressKey(std::uint32_t keyCode, std::uint64_t modifiers);

    // ---- session ----
    std::vector<std::string> loginItemPaths() const;
    void addLoginItem(const std::string& path);
    std::vector<std::string> openedURLs() const;

    // ---- time ----
    void runUntilIdle();
    // What every launch and activation of the test desktop does first (userActionInterval).
    void stepTime();
    // Moves the virtual clock on, firing timers and delivering events as it goes.
    void advance(double seconds);
    double now() const;

    // ---- files ----
    // Writes a file under the root (parents created) and returns its full path.
    std::string writeFile(const std::string& relativePath, const std::string& contents) const;
    // A bundle NAME.app in ROOT/Applications with the given Info.plist keys (XML values).
    std::string writeApp(const std::string& name, const std::vector<std::pair<std::string, std::string>>& infoKeys) const;

    // ---- Touch Bar ----
    // Implemented with the Touch Bar server, in TouchBarDriver.h/.cpp.
    TouchBarDriver touchBar();

private:
    void writeFixtures();
    void copySourceResources(const std::string& resourcesPath) const;
    // The app's link to the system, recording its requests in m_appRequests.
    std::shared_ptr<protocol::Link> appLink(ProcessId pid);

    // First, so the folder outlives everything that writes into it.
    TemporaryRoot m_temporaryRoot;
    std::string m_root = m_temporaryRoot.string();
    Options m_options;
    // Before the system, so work queued for it is dropped only once it has gone.
    VirtualMainLoop m_mainLoop;
    std::unique_ptr<desktop::System> m_system;
    std::optional<ProcessId> m_appProcess;
    std::string m_appBundlePath = appPath("Vantory");
    platform::DelegateFactory m_delegateFactory;
    std::function<void()> m_beforeAppLaunch;
    std::shared_ptr<std::vector<std::string>> m_appRequests = std::make_shared<std::vector<std::string>>();
};

// A PNG of `width` x `height` pixels, one colour; and the same image wrapped in an ICNS file.
std::string tinyPng(std::uint32_t width = 2, std::uint32_t height = 2, std::uint32_t rgba = 0x3366ccff);
std::string icnsWithPng(const std::string& png);

} // namespace testsupport
