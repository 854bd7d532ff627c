#pragma once

#include "desktop/Forward.h"
#include "desktop/Process.h"
#include "desktop/Service.h"
#include "desktop/WorkspaceBackend.h"
#include "base/Result.h"
#include "protocol/WorkspaceMessages.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace desktop {

// Where a launch came from; a login launch carries 'prdt' = 'lgit' in its open-application event.
enum class LaunchOrigin { User,
    LoginItem,
    System };

// The processes of the system and what the workspace says about them. Every change is
// broadcast as a workspace.application event carrying the application's new state.
class Workspace final : public Service, public WorkspaceBackend {
public:
    static constexpr const char* controlStripBundleIdentifier = "com.apple.controlstrip";

    explicit Workspace(System& system);

    // Launches the bundle, or reopens it when an application of that bundle (same path, or same
    // bundle identifier) runs. It comes forward unless options say WithoutActivation or AndHide.
    base::Result<ProcessId> launch(const std::string& bundlePath, std::uint32_t options = 0,
        protocol::LaunchConfiguration configuration = {}, LaunchOrigin origin = LaunchOrigin::User) override;
    // A process without a bundle: no bundle identifier and no bundle path.
    ProcessId startExecutable(const std::string& executablePath);
    // A process that the system did not start (a tool run from a shell, or a helper another
    // process started) and that has connected: known by its own pid, without a bundle, with
    // no user interface of its own.
    ProcessId adopt(ProcessId pid, const std::string& executablePath);

    // Real processes from now on: launches go through the host. Not owned.
    void setProcessHost(ProcessHost* host) { m_host = host; }

    // `caller` is the asking process; none means the user (no focus rule). Without
    // IgnoringOtherApps a caller that is not the active application cannot take the focus.
    bool activate(ProcessId pid, std::uint32_t options, std::optional<ProcessId> caller = std::nullopt) override;
    bool hide(ProcessId pid) override;
    bool unhide(ProcessId pid) override;
    // Asks the process to quit: a connected one gets process.terminateRequested; a simulated
    // one ends unless it refuses. Returns whether the request reached a running process.
    bool requestTerminate(ProcessId pid) override;
    // The process ends now. The Control Strip is started again with a new pid.
    void end(ProcessId pid);
    // will-power-off to everyone, then, on a later turn, the end of every application.
    void powerOff();
    // Logging out announces power-off as a shutdown does, then, on a later turn, asks every
    // application with a bundle to quit; the Control Strip is the system's own and stays. A
    // process that enabled sudden termination ends at once. Returns the processes asked.
    std::set<ProcessId> logOut();
    // Runs the Control Strip from ControlStrip.app when it is installed, else as a bare process
    // with its bundle identifier. Does nothing while one runs.
    void startControlStrip();

    void setRefusesTerminate(ProcessId pid, bool refuses);
    void setSuddenTermination(ProcessId pid, bool enabled);
    void recordOpenedURL(const std::string& url, ProcessId opener);
    struct OpenedURL {
        std::string url;
        ProcessId opener;
    };
    const std::vector<OpenedURL>& openedURLs() const { return m_openedURLs; }

    const Process* process(ProcessId pid) const;
    const Process* runningProcess(ProcessId pid) const;
    // The first running process with this bundle identifier, in launch order.
    const Process* runningProcess(const std::string& bundleIdentifier) const;
    // Running processes in launch order.
    std::vector<const Process*> running() const;
    std::optional<ProcessId> frontmost() const { return m_active; }
    // The most recently active running application with a regular policy: an accessory
    // application may be active without owning the menu bar.
    std::optional<ProcessId> menuBarOwner() const;
    std::optional<ProcessId> controlStrip() const;

    protocol::ApplicationInfo info(const Process& process) const;

    // The simulated backend: bundles of the root's catalogue.
    bool owns(ProcessId pid) const override;
    bool launches(const std::string&) const override { return true; }
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
    std::optional<std::string> iconForFile(const std::string& path) const override;
    // The catalogue's change count (ApplicationCatalog::changeCount); none while another
    // backend answers for locations too, since its changes are not counted.
    std::optional<std::uint64_t> installedChanges() const;

    // ---- the applications of another backend ----
    // Not owned. Its applications are acted on through it, and launches of locations it
    // claims are its; the rest of the workspace (the system's own processes, Vantory's
    // bundle) stays simulated. What it sees happen it reports through the calls below.
    void setApplicationBackend(WorkspaceBackend* backend) { m_backend = backend; }
    // A running application of the backend, with its pid; did-launch.
    void addApplication(Process process);
    // The backend's application is active now (did-activate), or no longer (did-deactivate).
    void applicationDidActivate(ProcessId pid);
    void applicationDidDeactivate(ProcessId pid);
    void applicationSetHidden(ProcessId pid, bool hidden);
    // A new name or icon; no notification, the next snapshot carries it.
    void applicationDidChange(ProcessId pid, std::string name, std::optional<std::string> iconPath);

private:
    WorkspaceBackend* backendFor(ProcessId pid) const { return m_backend && m_backend->owns(pid) ? m_backend : nullptr; }

    Process* mutableRunning(ProcessId pid);
    base::Result<ProcessId> makeProcess(Process process);
    void post(protocol::WorkspaceNotification notification, const Process& process);
    void deactivateActive();
    void activateNext(ProcessId leaving);
    void registerHandlers();
    // A process joins the launch order once it runs and leaves it when it ends; the indexes
    // below follow.
    void joinLaunchOrder(ProcessId pid);
    void leaveLaunchOrder(ProcessId pid);
    // The running process launched first of those with this location or identifier.
    const Process* firstLaunched(const std::optional<std::string>& bundlePath, const std::optional<std::string>& bundleIdentifier) const;

    System& m_system;
    ProcessHost* m_host { nullptr };
    WorkspaceBackend* m_backend { nullptr };
    std::map<ProcessId, Process> m_processes;
    std::vector<ProcessId> m_launchOrder;
    // The running processes by bundle location and by identifier, each list in launch order,
    // and each process's place in that order: a launch finds its bundle's process without
    // walking every running one.
    std::unordered_map<std::string, std::vector<ProcessId>> m_runningByPath;
    std::unordered_map<std::string, std::vector<ProcessId>> m_runningByIdentifier;
    struct LaunchPlace {
        std::uint64_t place { 0 };
        std::optional<std::string> bundlePath;
        std::optional<std::string> bundleIdentifier;
    };
    std::unordered_map<ProcessId, LaunchPlace> m_launchPlace;
    std::uint64_t m_nextLaunchPlace { 0 };
    // Most recent first.
    std::vector<ProcessId> m_activationHistory;
    std::optional<ProcessId> m_active;
    ProcessId m_nextPid { 100 };
    bool m_poweringOff { false };
    std::vector<OpenedURL> m_openedURLs;
    // Changes posted so far, and the last snapshot sent to each process: its token and the
    // count of changes it holds.
    std::uint64_t m_changes { 0 };
    struct SnapshotMark {
        std::uint64_t token { 0 };
        std::uint64_t changes { 0 };
    };
    std::map<ProcessId, SnapshotMark> m_lastSnapshots;
    std::uint64_t m_lastSnapshotToken { 0 };
};

} // namespace desktop
