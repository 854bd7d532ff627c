/*
 * Keeps one record for each process and broadcasts an event when one launches, ends, hides or
 * changes focus. Requests arrive through the handlers registered at construction and call the same
 * methods other code calls directly; an attached backend gets the calls for processes it owns and
 * reports back through the application... methods. A record stays in m_processes after its process
 * ends, marked terminated, while the launch order and its two indexes list running processes, so
 * every pid in them must have a record. m_active and the activation history decide who comes
 * forward next and who owns the menu bar. State is changed before post(), because the event
 * carries a copy of it.
 */
#include "desktop/Workspace.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/ProcessHost.h"
#include "desktop/System.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ProcessMessages.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace desktop {

using namespace protocol;

namespace {

AppleEventRecord openApplicationEvent(LaunchOrigin origin)
{
    AppleEventRecord event { "aevt", "oapp", {} };
    if (origin == LaunchOrigin::LoginItem)
        event.parameters["prdt"] = "lgit";
    return event;
}

// Keeps the order of the remaining pids, which the callers rely on: the lists are sorted by launch
// or by recent use. A pid that is not listed changes nothing.
void erase(std::vector<ProcessId>& pids, ProcessId pid)
{
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
}

} // namespace

Workspace::Workspace(System& system)
    : m_system(system)
{
    // The handlers capture this, so the workspace has to stay at its address for as long as the
    // system may call them.
    registerHandlers();
}

void Workspace::registerHandlers()
{
    using base::Error;
    using base::Result;
    auto& system = m_system;

    system.handle<WorkspaceSnapshotRequest>([this](ProcessId caller, const WorkspaceSnapshotRequest& request) -> Result<WorkspaceSnapshotReply> {
        // Every change of what a snapshot holds is posted (post()), which counts it: a process
        // whose snapshot was taken at the present count is told so without one being built.
        auto& last = m_lastSnapshots[caller];
        // Both tests are needed: the token shows that the caller holds the last snapshot sent to
        // it, the count that nothing was posted since. With a mark of token 3 at 7 changes, a
        // request that knows 3 gets the short reply while m_changes is 7; after one hide it is 8
        // and the list is built anew.
        if (request.known && last.token == *request.known && last.changes == m_changes) {
            WorkspaceSnapshotReply same;
            same.frontmost = frontmost();
            same.menuBarOwner = menuBarOwner();
            same.token = last.token;
            same.unchanged = true;
            same.installed = installedChanges();
            return same;
        }
        WorkspaceSnapshotReply reply;
        for (const auto* process : running())
            reply.applications.push_back(info(*process));
        reply.frontmost = frontmost();
        reply.menuBarOwner = menuBarOwner();
        // One counter serves all processes, so the tokens one process sees rise but may skip
        // numbers.
        reply.token = ++m_lastSnapshotToken;
        reply.installed = installedChanges();
        last = SnapshotMark { *reply.token, m_changes };
        return reply;
    });
    system.handle<LaunchApplicationRequest>([this](ProcessId, const LaunchApplicationRequest& request) -> Result<ApplicationReply> {
        // The caller is not passed on, so a launch asked for by a process brings the application
        // forward without the focus rule that an activate request is held to.
        auto pid = launch(request.bundlePath, request.options, request.configuration);
        if (!pid)
            return pid.error();
        return ApplicationReply { info(*process(*pid)) };
    });
    system.handle<ActivateApplicationRequest>([this](ProcessId caller, const ActivateApplicationRequest& request) -> Result<ActivateApplicationReply> {
        // Passing the caller is what makes the focus rule apply; calls without one count as the
        // user's.
        return ActivateApplicationReply { activate(request.processIdentifier, request.options, caller) };
    });
    system.handle<HideApplicationRequest>([this](ProcessId, const HideApplicationRequest& request) -> Result<ChangedReply> {
        return ChangedReply { hide(request.processIdentifier) };
    });
    system.handle<UnhideApplicationRequest>([this](ProcessId, const UnhideApplicationRequest& request) -> Result<ChangedReply> {
        return ChangedReply { unhide(request.processIdentifier) };
    });
    system.handle<TerminateApplicationRequest>([this](ProcessId, const TerminateApplicationRequest& request) -> Result<TerminateApplicationReply> {
        return TerminateApplicationReply { requestTerminate(request.processIdentifier) };
    });
    system.handle<ApplicationPathRequest>([this](ProcessId, const ApplicationPathRequest& request) -> Result<PathReply> {
        // The backend is asked first and the catalogue answers only for what it does not know, so
        // a bundle known to both resolves to the backend's location.
        if (m_backend) {
            if (auto path = m_backend->applicationPath(request.bundleIdentifier))
                return PathReply { path };
        }
        return PathReply { applicationPath(request.bundleIdentifier) };
    });
    system.handle<IconForFileRequest>([this](ProcessId, const IconForFileRequest& request) -> Result<PathReply> {
        if (m_backend) {
            if (auto icon = m_backend->iconForFile(request.path))
                return PathReply { icon };
        }
        return PathReply { iconForFile(request.path) };
    });
    system.handle<OpenURLRequest>([this](ProcessId caller, const OpenURLRequest& request) -> Result<Ack> {
        if (request.url.empty())
            return Error::make("empty URL");
        // The URL is only noted together with its opener; no application is launched for it here.
        recordOpenedURL(request.url, caller);
        return Ack {};
    });
    system.handle<ProcessExitRequest>([this](ProcessId caller, const ProcessExitRequest&) -> Result<Ack> {
        end(caller);
        return Ack {};
    });
    system.handle<SetSuddenTerminationRequest>([this](ProcessId caller, const SetSuddenTerminationRequest& request) -> Result<Ack> {
        setSuddenTermination(caller, request.enabled);
        return Ack {};
    });
}

ApplicationInfo Workspace::info(const Process& process) const
{
    ApplicationInfo info;
    info.processIdentifier = process.pid;
    info.bundleIdentifier = process.bundleIdentifier;
    info.bundlePath = process.bundlePath;
    info.executablePath = process.executablePath;
    info.localizedName = process.name;
    info.iconPath = process.iconPath;
    info.activationPolicy = process.activationPolicy;
    info.hidden = process.hidden;
    // With no active process the optional is empty and compares unequal to every pid, so nothing
    // is reported active.
    info.active = m_active == process.pid;
    info.terminated = process.terminated;
    info.launchDate = process.launchDate;
    return info;
}

// Also finds processes that have ended, as their records are kept; use runningProcess() where the
// process must still be alive.
const Process* Workspace::process(ProcessId pid) const
{
    auto found = m_processes.find(pid);
    return found == m_processes.end() ? nullptr : &found->second;
}

const Process* Workspace::runningProcess(ProcessId pid) const
{
    const auto* found = process(pid);
    return found && !found->terminated ? found : nullptr;
}

// The pointer stays valid while other processes are added, since std::map nodes do not move, but
// not once this pid's record is erased and put in again.
Process* Workspace::mutableRunning(ProcessId pid)
{
    auto found = m_processes.find(pid);
    return found == m_processes.end() || found->second.terminated ? nullptr : &found->second;
}

const Process* Workspace::runningProcess(const std::string& bundleIdentifier) const
{
    return firstLaunched(std::nullopt, bundleIdentifier);
}

// Looks only at the head of each list, which is the earliest launch since lists are appended to in
// launch order, and keeps the lower place of the two. If the path's first process has place 4 and
// the identifier's first has place 2, the one at 2 is returned. A missing key is skipped; with no
// match the result is null.
const Process* Workspace::firstLaunched(const std::optional<std::string>& bundlePath, const std::optional<std::string>& bundleIdentifier) const
{
    const Process* first = nullptr;
    auto consider = [&](const std::unordered_map<std::string, std::vector<ProcessId>>& index, const std::optional<std::string>& key) {
        if (!key)
            return;
        auto found = index.find(*key);
        if (found == index.end() || found->second.empty())
            return;
        auto pid = found->second.front();
        if (!first || m_launchPlace.at(pid).place < m_launchPlace.at(first->pid).place)
            first = &m_processes.at(pid);
    };
    consider(m_runningByPath, bundlePath);
    consider(m_runningByIdentifier, bundleIdentifier);
    return first;
}

void Workspace::joinLaunchOrder(ProcessId pid)
{
    // A pid that comes again while it is listed (a backend adding its application anew) is
    // listed once, as launched now.
    if (m_launchPlace.contains(pid))
        leaveLaunchOrder(pid);
    const auto& process = m_processes.at(pid);
    m_launchOrder.push_back(pid);
    // The keys are copied because the record may already have been replaced when the pid is taken
    // out again; leaveLaunchOrder() must find the index entries made under the old path and
    // identifier. Places only grow, so a lower one means an earlier launch.
    m_launchPlace[pid] = { m_nextLaunchPlace++, process.bundlePath, process.bundleIdentifier };
    if (process.bundlePath)
        m_runningByPath[*process.bundlePath].push_back(pid);
    if (process.bundleIdentifier)
        m_runningByIdentifier[*process.bundleIdentifier].push_back(pid);
}

void Workspace::leaveLaunchOrder(ProcessId pid)
{
    erase(m_launchOrder, pid);
    auto listed = m_launchPlace.find(pid);
    if (listed == m_launchPlace.end())
        return;
    // Moved out first, because erasing the entry destroys the keys that the two index removals
    // below still need.
    auto keys = std::move(listed->second);
    m_launchPlace.erase(listed);
    auto leave = [pid](std::unordered_map<std::string, std::vector<ProcessId>>& index, const std::optional<std::string>& key) {
        if (!key)
            return;
        auto found = index.find(*key);
        if (found == index.end())
            return;
        erase(found->second, pid);
        // An empty list is dropped, so the index holds just the bundles that have a running
        // process.
        if (found->second.empty())
            index.erase(found);
    };
    leave(m_runningByPath, keys.bundlePath);
    leave(m_runningByIdentifier, keys.bundleIdentifier);
}

std::vector<const Process*> Workspace::running() const
{
    std::vector<const Process*> result;
    for (auto pid : m_launchOrder)
        result.push_back(&m_processes.at(pid));
    return result;
}

// Walks from the most recent activation back. If a regular application 100 was active and an
// accessory 101 is now, the history is 101, 100 and the owner stays 100. Ended pids remain in the
// history and are passed over by runningProcess(). Being hidden does not cost an application the
// menu bar.
std::optional<ProcessId> Workspace::menuBarOwner() const
{
    for (auto pid : m_activationHistory) {
        const auto* candidate = runningProcess(pid);
        if (candidate && candidate->activationPolicy == ActivationPolicy::Regular)
            return pid;
    }
    return std::nullopt;
}

std::optional<ProcessId> Workspace::controlStrip() const
{
    if (const auto* strip = runningProcess(std::string(controlStripBundleIdentifier)))
        return strip->pid;
    return std::nullopt;
}

void Workspace::post(WorkspaceNotification notification, const Process& process)
{
    // Counted before the broadcast, so a snapshot asked for in answer to the event cannot be taken
    // for unchanged.
    ++m_changes;
    m_system.broadcast(ApplicationEvent { notification, info(process) });
}

base::Result<ProcessId> Workspace::makeProcess(Process process)
{
    if (m_host) {
        // TRY returns the host's error from here, before any record, list or event exists for the
        // process.
        process.pid = TRY(m_host->start(process));
        // A real pid may come round again once its process has ended long ago.
        m_processes.erase(process.pid);
    } else {
        // Without a host the pids are made up, counting from 100: the first process gets 100, the
        // next 101.
        process.pid = m_nextPid++;
    }
    auto pid = process.pid;
    m_processes.emplace(pid, std::move(process));
    // The record must be in m_processes first, as the launch order reads its path and identifier
    // from there. The event comes last, when lookups already find the process.
    joinLaunchOrder(pid);
    post(WorkspaceNotification::DidLaunch, m_processes.at(pid));
    return pid;
}

base::Result<ProcessId> Workspace::launch(const std::string& bundlePath, std::uint32_t options,
    LaunchConfiguration configuration, LaunchOrigin origin)
{
    if (m_poweringOff)
        return base::Error::make("the system is shutting down");
    // A location the backend claims is handed over whole: neither the catalogue nor the reopen
    // check below is consulted for it.
    if (m_backend && m_backend->launches(bundlePath))
        return m_backend->launch(bundlePath, options, std::move(configuration), origin);
    auto record = m_system.catalog().readBundle(bundlePath);
    if (!record)
        return record.error();
    std::error_code error;
    // The overload with an error code does not throw; a missing or unreadable file simply gives
    // false and ends in the same error.
    if (!std::filesystem::is_regular_file(record->executablePath, error))
        return base::Error::make("damaged application (no executable): " + record->path);

    // Either flag alone keeps the application in the background.
    bool comesForward = !(options & (LaunchOptions::WithoutActivation | LaunchOptions::AndHide));
    if (const auto* running = firstLaunched(record->path, record->bundleIdentifier)) {
        auto pid = running->pid;
        // Only the count and the event mark a reopen: the configuration and origin of this launch
        // are dropped, and a background reopen of a hidden application leaves it hidden.
        ++m_processes.at(pid).reopenCount;
        m_system.send(pid, ReopenEvent {});
        if (comesForward)
            activate(pid, ActivationOptions::IgnoringOtherApps);
        return pid;
    }

    Process process;
    process.bundleIdentifier = record->bundleIdentifier;
    process.bundlePath = record->path;
    process.executablePath = record->executablePath;
    process.name = record->localizedName;
    process.iconPath = record->iconPath;
    process.activationPolicy = record->activationPolicy;
    // Set before the process is announced, so did-launch already shows it hidden and no separate
    // did-hide follows.
    process.hidden = (options & LaunchOptions::AndHide) != 0;
    process.launchDate = platform::RunLoop::main().now();
    // A launch by the system itself leaves the process without an open-application event.
    if (origin != LaunchOrigin::System)
        process.launchEvent = openApplicationEvent(origin);
    process.configuration = std::move(configuration);
    auto pid = TRY(makeProcess(std::move(process)));
    // Comes after makeProcess(), so did-launch precedes did-activate. A bundle whose policy is
    // Prohibited is refused by activate(); the launch still succeeds.
    if (comesForward)
        activate(pid, ActivationOptions::IgnoringOtherApps);
    return pid;
}

ProcessId Workspace::startExecutable(const std::string& executablePath)
{
    Process process;
    process.executablePath = m_system.catalog().resolve(executablePath);
    process.name = std::filesystem::path(executablePath).filename().string();
    process.launchDate = platform::RunLoop::main().now();
    // Only the host can fail, and this process is not the host's to start.
    auto* host = std::exchange(m_host, nullptr);
    auto pid = makeProcess(std::move(process));
    m_host = host;
    // Dereferenced without a check because makeProcess() has no way to fail while m_host is null.
    return *pid;
}

ProcessId Workspace::adopt(ProcessId pid, const std::string& executablePath)
{
    // A pid that is already running keeps its record and is not announced a second time.
    if (const auto* known = runningProcess(pid))
        return known->pid;
    // Drops the record of an ended process that had the same pid; emplace would otherwise keep the
    // old one.
    m_processes.erase(pid);
    Process process;
    process.pid = pid;
    process.executablePath = executablePath;
    process.name = std::filesystem::path(executablePath).filename().string();
    // Makes activate() and hide() refuse the process, and keeps it from coming forward when
    // another one leaves.
    process.activationPolicy = ActivationPolicy::Prohibited;
    process.launchDate = platform::RunLoop::main().now();
    m_processes.emplace(pid, process);
    joinLaunchOrder(pid);
    post(WorkspaceNotification::DidLaunch, m_processes.at(pid));
    return pid;
}

void Workspace::startControlStrip()
{
    if (m_poweringOff || controlStrip())
        return;
    if (auto record = m_system.catalog().applicationWithBundleIdentifier(controlStripBundleIdentifier)) {
        // If the installed bundle fails to launch, control falls through to the bare process
        // below, which carries the same identifier and so is found by controlStrip() just the
        // same.
        if (launch(record->path, LaunchOptions::WithoutActivation, {}, LaunchOrigin::System))
            return;
    }
    Process process;
    process.bundleIdentifier = controlStripBundleIdentifier;
    process.executablePath = m_system.catalog().resolve("/System/Library/CoreServices/ControlStrip");
    process.name = "ControlStrip";
    process.activationPolicy = ActivationPolicy::Prohibited;
    process.launchDate = platform::RunLoop::main().now();
    // A Control Strip that cannot start is started again at the next end of a process that is
    // one; there is nothing else to do about it here.
    (void)makeProcess(std::move(process));
}

void Workspace::deactivateActive()
{
    if (!m_active)
        return;
    auto previous = *m_active;
    // Cleared before the event is posted, so the event and any snapshot taken now show the process
    // as inactive. A process that has already ended gets no did-deactivate.
    m_active.reset();
    if (const auto* process = runningProcess(previous))
        post(WorkspaceNotification::DidDeactivate, *process);
}

bool Workspace::activate(ProcessId pid, std::uint32_t options, std::optional<ProcessId> caller)
{
    // For a backend's application nothing changes here; m_active moves when the backend reports
    // through applicationDidActivate().
    if (auto* backend = backendFor(pid))
        return backend->activate(pid, options, caller);
    auto* process = mutableRunning(pid);
    if (!process || process->activationPolicy == ActivationPolicy::Prohibited)
        return false;
    // The rule binds only a caller other than the active application. While nothing is active any
    // caller may activate; with 100 active, a request from 101 needs IgnoringOtherApps. It is
    // tested before any state changes, so a refused request does not unhide the target.
    bool stealsFocus = caller && m_active && *m_active != *caller;
    if (stealsFocus && !(options & ActivationOptions::IgnoringOtherApps))
        return false;
    process->lastActivationOptions = options;
    if (process->hidden) {
        process->hidden = false;
        post(WorkspaceNotification::DidUnhide, *process);
    }
    // An application that is already active has had its options recorded and been unhidden above,
    // but is not announced as activated again.
    if (m_active == pid)
        return true;
    deactivateActive();
    m_active = pid;
    // Removed before it is put in front, so each pid stands in the history once: 100, 101, 102
    // becomes 102, 100, 101 when 102 is activated.
    erase(m_activationHistory, pid);
    m_activationHistory.insert(m_activationHistory.begin(), pid);
    post(WorkspaceNotification::DidActivate, *process);
    return true;
}

// When the active application goes away (hidden or ended), the one used before it comes forward.
void Workspace::activateNext(ProcessId leaving)
{
    for (auto pid : m_activationHistory) {
        const auto* candidate = runningProcess(pid);
        if (pid != leaving && candidate && !candidate->hidden && candidate->activationPolicy != ActivationPolicy::Prohibited) {
            // No caller is given, so the focus rule does not apply and options of 0 suffice.
            // activate() rearranges the history being walked, which is why the loop must return
            // right after it.
            activate(pid, 0);
            return;
        }
    }
}

bool Workspace::hide(ProcessId pid)
{
    if (auto* backend = backendFor(pid))
        return backend->hide(pid);
    auto* process = mutableRunning(pid);
    if (!process || process->hidden || process->activationPolicy == ActivationPolicy::Prohibited)
        return false;
    // Marked hidden before the focus moves, so activateNext() passes over it. The events go out as
    // did-deactivate, did-hide, then did-activate of the successor, if there is one.
    process->hidden = true;
    bool wasActive = m_active == pid;
    if (wasActive)
        deactivateActive();
    post(WorkspaceNotification::DidHide, *process);
    if (wasActive)
        activateNext(pid);
    return true;
}

bool Workspace::unhide(ProcessId pid)
{
    if (auto* backend = backendFor(pid))
        return backend->unhide(pid);
    auto* process = mutableRunning(pid);
    if (!process || !process->hidden)
        return false;
    process->hidden = false;
    post(WorkspaceNotification::DidUnhide, *process);
    return true;
}

bool Workspace::requestTerminate(ProcessId pid)
{
    if (auto* backend = backendFor(pid))
        return backend->requestTerminate(pid);
    auto* process = mutableRunning(pid);
    if (!process)
        return false;
    // A connected process decides for itself: true means it was asked, not that it will end. Only
    // unconnected ones reach the refusal flag and the host below.
    if (m_system.isConnected(pid)) {
        m_system.send(pid, TerminateRequestedEvent { false });
        return true;
    }
    if (process->refusesTerminate)
        return true;
    // A real process ends when its program does; the host tells it, and its end is reported
    // once the program has gone.
    if (m_host)
        m_host->requestEnd(pid);
    else
        end(pid);
    return true;
}

void Workspace::end(ProcessId pid)
{
    // Ending a process twice does nothing the second time, since a terminated one is not found
    // here.
    auto* process = mutableRunning(pid);
    if (!process)
        return;
    process->terminated = true;
    bool wasActive = m_active == pid;
    // Cleared directly instead of through deactivateActive(): the end of the active application is
    // announced by did-terminate alone, which then already shows it inactive.
    if (wasActive)
        m_active.reset();
    // Taken off the lists before the event, so a snapshot asked for in answer to it no longer
    // contains the process. The record itself stays, which keeps the pointer used below valid.
    leaveLaunchOrder(pid);
    m_lastSnapshots.erase(pid);
    m_system.processDidEnd(pid);
    if (m_host)
        m_host->ended(pid);
    post(WorkspaceNotification::DidTerminate, *process);
    bool wasControlStrip = process->bundleIdentifier == controlStripBundleIdentifier;
    // During a shutdown nothing is brought forward, as the next application is about to end too.
    if (wasActive && !m_poweringOff)
        activateNext(pid);
    if (wasControlStrip)
        startControlStrip();
}

void Workspace::powerOff()
{
    if (m_poweringOff)
        return;
    m_system.broadcast(WillPowerOffEvent {});
    // From here on launch() refuses, end() picks no successor and the Control Strip is not started
    // again. The flag also makes a second powerOff() do nothing.
    m_poweringOff = true;
    // On a later turn, so every process has heard will-power-off before anything ends.
    platform::RunLoop::main().post([this] {
        // A copy, because end() removes pids from m_launchOrder during the loop. It is walked
        // backwards, so the processes launched last go first: 102, 101, 100.
        auto pids = m_launchOrder;
        for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
            auto* process = mutableRunning(*it);
            // The machine does not really go down: another backend's applications stay.
            if (!process || backendFor(*it))
                continue;
            // Such a process is only asked and ends when it chooses to. One with sudden
            // termination is told and ended in the same turn, without waiting for an answer.
            if (m_system.isConnected(*it) && !process->suddenTerminationEnabled)
                m_system.send(*it, TerminateRequestedEvent { false });
            else if (m_system.isConnected(*it)) {
                m_system.send(*it, TerminateRequestedEvent { true });
                end(*it);
            } else {
                end(*it);
            }
        }
    });
}

std::set<ProcessId> Workspace::logOut()
{
    std::set<ProcessId> leaving;
    for (auto pid : m_launchOrder) {
        const auto& process = m_processes.at(pid);
        // Logging out is simulated: another backend's applications stay.
        if (process.bundlePath && process.bundleIdentifier != std::string(controlStripBundleIdentifier) && !backendFor(pid))
            leaving.insert(pid);
    }
    m_system.broadcast(WillPowerOffEvent {});
    // On a later turn, so every process has heard will-power-off before it is asked to quit.
    platform::RunLoop::main().post([this, leaving] {
        for (auto pid : leaving) {
            auto* process = mutableRunning(pid);
            if (!process)
                continue;
            if (m_system.isConnected(pid) && process->suddenTerminationEnabled) {
                m_system.send(pid, TerminateRequestedEvent { true });
                end(pid);
            } else {
                requestTerminate(pid);
            }
        }
    });
    return leaving;
}

bool Workspace::owns(ProcessId pid) const
{
    return runningProcess(pid) && !backendFor(pid);
}

std::optional<std::string> Workspace::applicationPath(const std::string& bundleIdentifier) const
{
    if (auto record = m_system.catalog().applicationWithBundleIdentifier(bundleIdentifier))
        return record->path;
    return std::nullopt;
}

std::optional<std::string> Workspace::iconForFile(const std::string& path) const
{
    return m_system.catalog().iconForFile(path);
}

std::optional<std::uint64_t> Workspace::installedChanges() const
{
    // An empty result tells the asking process that it cannot use the count to see whether
    // locations it remembers still hold.
    if (m_backend)
        return std::nullopt;
    return m_system.catalog().changeCount();
}

void Workspace::addApplication(Process process)
{
    auto pid = process.pid;
    // A record under the same pid, running or ended, is replaced; joinLaunchOrder() then moves the
    // pid to the end of the launch order.
    m_processes.erase(pid);
    m_processes.emplace(pid, std::move(process));
    joinLaunchOrder(pid);
    post(WorkspaceNotification::DidLaunch, m_processes.at(pid));
}

// Records what has already happened in the backend, so neither the focus rule nor the activation
// policy is checked and a hidden application is not unhidden.
void Workspace::applicationDidActivate(ProcessId pid)
{
    auto* process = mutableRunning(pid);
    if (!process || m_active == pid)
        return;
    deactivateActive();
    m_active = pid;
    erase(m_activationHistory, pid);
    m_activationHistory.insert(m_activationHistory.begin(), pid);
    post(WorkspaceNotification::DidActivate, *process);
}

void Workspace::applicationDidDeactivate(ProcessId pid)
{
    // A late report is harmless to the new owner: if B's activation arrives before A's
    // deactivation, A is no longer active and its report is ignored. No successor is chosen; the
    // backend reports the next active application itself.
    if (m_active == pid)
        deactivateActive();
}

// Changes only the hidden state. Unlike hide(), it does not move the focus, which is left to the
// backend's own activation reports.
void Workspace::applicationSetHidden(ProcessId pid, bool hidden)
{
    auto* process = mutableRunning(pid);
    if (!process || process->hidden == hidden)
        return;
    process->hidden = hidden;
    post(hidden ? WorkspaceNotification::DidHide : WorkspaceNotification::DidUnhide, *process);
}

void Workspace::applicationDidChange(ProcessId pid, std::string name, std::optional<std::string> iconPath)
{
    if (auto* process = mutableRunning(pid)) {
        process->name = std::move(name);
        // An empty path clears the icon instead of keeping the former one.
        process->iconPath = std::move(iconPath);
    }
}

// Matters only while the process is not connected, since requestTerminate() asks a connected one
// before it looks at this flag.
void Workspace::setRefusesTerminate(ProcessId pid, bool refuses)
{
    if (auto* process = mutableRunning(pid))
        process->refusesTerminate = refuses;
}

// Read by powerOff() and logOut(); an ordinary requestTerminate() still asks the process and lets
// it decide.
void Workspace::setSuddenTermination(ProcessId pid, bool enabled)
{
    if (auto* process = mutableRunning(pid))
        process->suddenTerminationEnabled = enabled;
}

void Workspace::recordOpenedURL(const std::string& url, ProcessId opener)
{
    // Kept in the order of opening, repeats included.
    m_openedURLs.push_back({ url, opener });
}

} // namespace desktop
