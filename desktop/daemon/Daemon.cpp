/*
 * Sets up the simulated system around one io_context, opens its socket and takes it all down
 * again. The constructor ties the run loop, log, children and system model together without
 * touching the socket; start() then claims the path, listens and starts the watcher and the
 * display. An effect given to dispatch() is added to the counters before a turn runs, so
 * afterTurn() can tell from the sequence number alone whether the display has news. stop() gives
 * clients time to leave by themselves, while the destructor ends what is left at once.
 */
#include "desktop/daemon/Daemon.h"

#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/DaemonRunLoop.h"
#include "desktop/daemon/EventLog.h"
#include "desktop/daemon/PreferencesWatcher.h"
#include "desktop/daemon/StateReport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"

#ifdef VANTORY_HAVE_DISPLAY
#include "desktop/display/Display.h"
#else
namespace desktop {
// Stands in while the build has no display: the daemon then runs without one.
class Display { };
} // namespace desktop
#endif

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;
using namespace protocol;

// The signal set takes SIGTERM and SIGINT over from here on: one that arrives before start() waits
// for it is queued and does not end the process.
Daemon::Daemon(boost::asio::io_context& context, Options options)
    : m_context(context)
    , m_options(std::move(options))
    , m_acceptor(context)
    , m_acceptPause(context)
    , m_stopSignals(context, SIGTERM, SIGINT)
{
    // Made absolute first, because the socket path, the environment variable and the children's
    // options all derive from it: "sim" started in /tmp becomes /tmp/sim.
    m_options.root = fs::absolute(m_options.root).lexically_normal().string();
    if (m_options.socketPath.empty())
        m_options.socketPath = (fs::path(m_options.root) / socketFolder / socketName).string();
    // The platform's paths (the Preferences folder) follow the root.
    ::setenv("VANTORY_ROOT", m_options.root.c_str(), 1);

    // The bare pointer is taken before the driver moves into the loop, which owns it from then on.
    auto driver = std::make_unique<DaemonRunLoop>(context);
    m_driver = driver.get();
    m_driver->setAfterTurn([this] { afterTurn(); });
    m_loop = std::make_shared<platform::RunLoop>(std::make_shared<platform::RealClock>(), std::move(driver));
    platform::RunLoop::setMain(m_loop);
    m_log = std::make_unique<EventLog>(m_options.logPath);
    m_children = std::make_unique<ChildProcesses>(context, ChildProcesses::Options { m_options.root, m_options.socketPath, m_options.simulatedApplication, protocol::exitGraceSeconds, m_options.withoutSimulatedProcesses });
    m_children->setExitHandler([this](ProcessId pid, int status) { dispatch(childEnded(pid, status)); });
    if (!m_options.logPath.empty())
        m_children->setLog(m_log.get());
    // The workspace gets a bare pointer to the children. m_system is declared after m_children and
    // so destroyed before it, which keeps that pointer good.
    m_system = std::make_unique<System>(System::Options { m_options.root, false, m_options.operatingSystemVersion });
    m_system->workspace().setProcessHost(m_children.get());
}

Daemon::~Daemon()
{
    m_children->killAll();
    boost::system::error_code ignored;
    // After stop() the acceptor is closed and the file gone, and another daemon may have bound the
    // path since, so only an open acceptor removes it. A daemon that start() refused because
    // another one answered never opened its own and leaves the other's file alone.
    if (m_acceptor.is_open()) {
        m_acceptor.close(ignored);
        std::error_code notThere;
        fs::remove(m_options.socketPath, notThere);
    }
    for (auto& [serial, client] : m_clients)
        client->close(true);
    if (m_reserveDescriptor >= 0)
        ::close(m_reserveDescriptor);
    platform::RunLoop::setMain(nullptr);
}

// The socket's folder, open to its owner alone: made so when it is not there; one that is there
// must be a folder itself (not a link to one elsewhere), of this user, writable by nobody else.
base::Result<void> Daemon::makeSocketFolder(const fs::path& folder)
{
    // An error here is not reported by itself: without the parent the mkdir below fails in turn,
    // and its reason is the one given.
    std::error_code error;
    if (folder.has_parent_path())
        fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return base::Error::make("cannot make the socket's folder " + folder.string() + ": " + std::strerror(errno));
    // The checks below go through this descriptor and not the path, so the folder examined and the
    // folder whose mode is changed are the same one.
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return base::Error::make("the socket's folder " + folder.string() + " is no folder of its own (" + std::strerror(errno) + ")");
    struct stat status { };
    // Collected instead of returned from each check, so that one close serves every outcome.
    std::string refused;
    // A folder others can write to is refused, not repaired; one they can only read or enter is
    // narrowed. So 0775 fails on its group write bit, while 0755 passes that test, has 055 left
    // under the 077 mask and becomes 0700.
    if (::fstat(descriptor, &status) != 0)
        refused = std::string("cannot be read: ") + std::strerror(errno);
    else if (status.st_uid != ::geteuid())
        refused = "belongs to another user";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refused = "is writable by others";
    else if ((status.st_mode & 077) != 0 && ::fchmod(descriptor, 0700) != 0)
        refused = std::string("cannot be closed to others: ") + std::strerror(errno);
    ::close(descriptor);
    if (!refused.empty())
        return base::Error::make("the socket's folder " + folder.string() + " " + refused);
    return {};
}

base::Result<void> Daemon::start()
{
    using Protocol = boost::asio::local::stream_protocol;
    std::error_code error;
    TRY(makeSocketFolder(fs::path(m_options.socketPath).parent_path()));
    // sun_path also has to hold the terminating null, so a path exactly as long as the array is
    // refused too.
    if (m_options.socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return base::Error::make("the socket's path is too long: " + m_options.socketPath);

    // Binding fails on a path that exists, even when nobody listens there, so a leftover has to go
    // first. A connection that succeeds is the sign of a daemon still serving. symlink_status
    // looks at the entry itself, so a dangling link counts as present.
    if (fs::exists(fs::symlink_status(m_options.socketPath))) {
        Protocol::socket probe(m_context);
        boost::system::error_code refused;
        probe.connect(Protocol::endpoint(m_options.socketPath), refused);
        if (!refused)
            return base::Error::make("a desktop already runs on " + m_options.root);
        // Left behind by a daemon that died: the next start is clean.
        fs::remove(m_options.socketPath, error);
    }
    // Each step runs only when the one before succeeded, so `failed` keeps the first error and one
    // message serves all three.
    boost::system::error_code failed;
    m_acceptor.open(Protocol(), failed);
    if (!failed)
        m_acceptor.bind(Protocol::endpoint(m_options.socketPath), failed);
    if (!failed)
        m_acceptor.listen(64, failed);
    if (failed)
        return base::Error::make("cannot listen on " + m_options.socketPath + ": " + failed.message());
    ::chmod(m_options.socketPath.c_str(), 0600);
    m_acceptor.non_blocking(true, failed);
    // Taken before the first accept; it stays -1 when the open fails, which the destructor allows
    // for.
    m_reserveDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    accept();

    // A cancelled wait also calls this, with an error set, and must not stop the daemon.
    m_stopSignals.async_wait([this](const boost::system::error_code& signalError, int) {
        if (!signalError)
            stop();
    });

    m_preferences = std::make_unique<PreferencesWatcher>(m_context, platform::preferencesPath(), [this](const std::string& domain) { dispatch(preferencesChanged(domain)); });

#ifdef VANTORY_HAVE_DISPLAY
    if (m_options.display) {
        Display::Options displayOptions;
        displayOptions.port = m_options.port;
        displayOptions.assetsDir = m_options.assetsDir;
        displayOptions.root = m_options.root;
        m_display = std::make_unique<Display>(
            m_context, displayOptions, [this] { return state(); }, [this](const nlohmann::json& command) {
            // The display takes its answer at once; one that comes later (a tap, a hold, a
            // settle) is dropped, and the page sees its outcome in the next state.
            auto now = std::make_shared<std::optional<nlohmann::json>>();
            // Both are shared because a late answer calls the lambda after this function has
            // returned; `waiting` is false by then and the answer is ignored.
            auto waiting = std::make_shared<bool>(true);
            this->command(command, [now, waiting](nlohmann::json answer) {
                if (*waiting)
                    *now = std::move(answer);
            });
            *waiting = false;
            // A stop command has answered by now and its reply is passed on; a press-and-hold has
            // not, and is reported as accepted.
            return *now ? **now : nlohmann::json { { "accepted", true } }; });
        // The display reports failure by throwing, start() by its result. The socket is already
        // listening at this point and is closed by the destructor.
        try {
            m_display->start();
        } catch (const std::exception& failure) {
            return base::Error::make(std::string("the display cannot start: ") + failure.what());
        }
    }
#endif

    if (m_options.backend == "x11")
        TRY(startX11());
    // The display's address carries its token: the log names no more than whether it runs.
    const auto& version = m_options.operatingSystemVersion;
    // A patch version of zero is left out: 12, 6, 0 is written as 12.6, and 12, 6, 1 as 12.6.1.
    m_log->write("desktop-daemon", ::getpid(), "started on " + m_options.root + " (system " + std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + (version.patchVersion ? "." + std::to_string(version.patchVersion) : std::string()) + (displayAddress().empty() ? ", no display)" : ", with a display)"));
    m_system->workspace().startControlStrip();
    // There is nothing to count, but m_sequence starts at 1 and m_announcedSequence at 0, so this
    // turn tells the display of the first state.
    dispatch({});
    return {};
}

std::string Daemon::displayAddress() const
{
#ifdef VANTORY_HAVE_DISPLAY
    if (m_display)
        return m_display->address();
#endif
    return {};
}

void Daemon::stop()
{
    // A signal and a stop command can both lead here; only the first starts the shutdown and its
    // delay.
    if (m_stopping)
        return;
    m_stopping = true;
    m_log->write("desktop-daemon", ::getpid(), "stopping");
    m_children->refuseNewProcesses();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    std::error_code notThere;
    fs::remove(m_options.socketPath, notThere);
    // Every application hears its system go (its link closes) and quits by itself; whatever is
    // still running a moment later is ended by force.
    auto clients = m_clients;
    // The loop goes over a copy, which keeps the connections alive and the iteration valid even if
    // closing one changes m_clients. Closing without `now` lets queued text go out first.
    for (auto& [serial, client] : clients)
        client->close(false);
    auto finish = [this] {
        m_children->killAll();
        m_context.stop();
    };
    // Posted even when no child runs, so that the loop is not stopped in the middle of the
    // caller's work.
    if (m_children->runningCount() == 0) {
        m_loop->post(finish);
        return;
    }
    m_loop->after(2.0, finish);
}

// The work already runs inside a turn, whose afterTurn() picks up the change, so its effect is
// counted and not dispatched: that would start a turn within a turn.
platform::TimerId Daemon::after(double delay, std::function<Effect()> work)
{
    return m_loop->after(delay, [this, work = std::move(work)] { count(work()); });
}

// One event moves each counter by one at most, however much it changed.
void Daemon::count(Effect effect)
{
    if (effect.changes)
        ++m_sequence;
    if (effect.handled)
        ++m_handled;
}

void Daemon::dispatch(Effect effect)
{
    count(effect);
    m_driver->turn();
}

void Daemon::afterTurn()
{
    // Comes first because answering waiters may itself raise the sequence number, and the display
    // should hear of that in the same turn.
    count(answerSessionWaiters());
    // Several changes in one turn make one announcement: going from 5 to 8 tells the display once.
    // The number is noted before the call, so a turn run from within it would not announce the
    // same state again.
    if (m_sequence != m_announcedSequence) {
        m_announcedSequence = m_sequence;
#ifdef VANTORY_HAVE_DISPLAY
        if (m_display)
            m_display->stateChanged();
#endif
    }
}

nlohmann::json Daemon::state()
{
    StateReport::Extras extras;
    extras.sequence = m_sequence;
    extras.controlStripRecord = m_controlStripRecord;
    // An entry can outlast its connection, since the map holds weak pointers; only processes whose
    // connection still exists are reported as connected.
    for (const auto& [pid, client] : m_processClients) {
        if (client.lock())
            extras.connected.insert(pid);
    }
    for (const auto& alert : m_alerts)
        extras.alerts.push_back({ alert.identifier, alert.process, alert.alert });
    for (const auto& panel : m_panels)
        extras.panels.emplace_back(panel.identifier, panel.process, panel.panel);
    return StateReport::make(*m_system, extras);
}

} // namespace desktop
