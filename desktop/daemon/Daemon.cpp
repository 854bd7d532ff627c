#include "desktop/daemon/Daemon.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/LoginItems.h"
#include "desktop/PanelServer.h"
#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/WindowServer.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/PreferencesWatcher.h"
#include "desktop/daemon/StateReport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/ControlMessages.h"
#include "protocol/TouchBarMessages.h"

#ifdef VANTORY_HAVE_DISPLAY
#include "desktop/display/Display.h"
#else
namespace desktop {
// Stands in while the build has no display: the daemon then runs without one.
class Display { };
}
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;
using namespace protocol;

namespace {

// Requests that change nothing: they do not move the sequence number.
bool isReadOnly(const std::string& name)
{
    static const std::set<std::string> names {
        "process.info", "process.launchEvent", "workspace.snapshot", "workspace.applicationPath",
        "workspace.iconForFile", "input.modifierFlags", "input.systemShortcuts", "loginItems.snapshot",
        "loginItems.resolve", "touchBar.controlStripPresence", "touchBar.appOverrides",
    };
    return names.contains(name);
}

std::string executableOf(pid_t pid)
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string("unknown") : path.string();
}

std::chrono::steady_clock::duration seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

std::string text(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

}

Daemon::Daemon(boost::asio::io_context& context, Options options)
    : m_context(context)
    , m_options(std::move(options))
    , m_acceptor(context)
    , m_loopTimer(context)
    , m_stopSignals(context, SIGTERM, SIGINT)
{
    m_options.root = fs::absolute(m_options.root).lexically_normal().string();
    if (m_options.socketPath.empty())
        m_options.socketPath = (fs::path(m_options.root) / socketFolder / socketName).string();
    // The platform's paths (the Preferences folder) follow the root.
    ::setenv("VANTORY_ROOT", m_options.root.c_str(), 1);

    m_loop = std::make_shared<platform::RunLoop>();
    platform::RunLoop::setMain(m_loop);
    m_children = std::make_unique<ChildProcesses>(context, ChildProcesses::Options { m_options.root, m_options.socketPath, m_options.simulatedApplication, protocol::exitGraceSeconds, m_options.withoutSimulatedProcesses });
    m_children->setExitHandler([this](ProcessId pid, int status) { childEnded(pid, status); });
    m_system = std::make_unique<System>(System::Options { m_options.root, false, { 12, 6, 0 } });
    m_system->workspace().setProcessHost(m_children.get());
}

Daemon::~Daemon()
{
    m_children->killAll();
    boost::system::error_code ignored;
    if (m_acceptor.is_open()) {
        m_acceptor.close(ignored);
        std::error_code notThere;
        fs::remove(m_options.socketPath, notThere);
    }
    for (auto& [serial, client] : m_clients)
        client->close(true);
    platform::RunLoop::setMain(nullptr);
}

base::Result<void> Daemon::start()
{
    using Protocol = boost::asio::local::stream_protocol;
    fs::path folder = fs::path(m_options.socketPath).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0700) != 0)
        return base::Error::make("cannot make the socket's folder " + folder.string());
    if (m_options.socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return base::Error::make("the socket's path is too long: " + m_options.socketPath);

    if (fs::exists(fs::symlink_status(m_options.socketPath))) {
        Protocol::socket probe(m_context);
        boost::system::error_code refused;
        probe.connect(Protocol::endpoint(m_options.socketPath), refused);
        if (!refused)
            return base::Error::make("a desktop already runs on " + m_options.root);
        // Left behind by a daemon that died: the next start is clean.
        fs::remove(m_options.socketPath, error);
    }
    boost::system::error_code failed;
    m_acceptor.open(Protocol(), failed);
    if (!failed)
        m_acceptor.bind(Protocol::endpoint(m_options.socketPath), failed);
    if (!failed)
        m_acceptor.listen(64, failed);
    if (failed)
        return base::Error::make("cannot listen on " + m_options.socketPath + ": " + failed.message());
    ::chmod(m_options.socketPath.c_str(), 0600);
    accept();

    m_stopSignals.async_wait([this](const boost::system::error_code& signalError, int) {
        if (!signalError)
            stop();
    });

    m_preferences = std::make_unique<PreferencesWatcher>(m_context, platform::preferencesPath(), [this](const std::string& domain) { preferencesChanged(domain); });

#ifdef VANTORY_HAVE_DISPLAY
    if (m_options.display) {
        Display::Options displayOptions;
        displayOptions.port = m_options.port;
        displayOptions.assetsDir = m_options.assetsDir;
        displayOptions.root = m_options.root;
        m_display = std::make_unique<Display>(m_context, displayOptions, [this] { return state(); }, [this](const nlohmann::json& command) {
            // The display takes its answer at once; one that comes later (a tap, a hold, a
            // settle) is dropped, and the page sees its outcome in the next state.
            auto now = std::make_shared<std::optional<nlohmann::json>>();
            auto waiting = std::make_shared<bool>(true);
            this->command(command, [now, waiting](nlohmann::json answer) {
                if (*waiting)
                    *now = std::move(answer);
            });
            *waiting = false;
            return *now ? **now : nlohmann::json { { "accepted", true } };
        });
        try {
            m_display->start();
        } catch (const std::exception& failure) {
            return base::Error::make(std::string("the display cannot start: ") + failure.what());
        }
    }
#endif

    m_system->workspace().startControlStrip();
    pump();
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
    if (m_stopping)
        return;
    m_stopping = true;
    m_children->refuseNewProcesses();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    std::error_code notThere;
    fs::remove(m_options.socketPath, notThere);
    // Every application hears its system go (its link closes) and quits by itself; whatever is
    // still running a moment later is ended by force.
    auto clients = m_clients;
    for (auto& [serial, client] : clients)
        client->close(false);
    auto finish = [this] {
        m_children->killAll();
        m_context.stop();
    };
    if (m_children->runningCount() == 0) {
        boost::asio::post(m_context, finish);
        return;
    }
    after(2.0, finish);
}

void Daemon::after(double delay, std::function<void()> work)
{
    auto timer = std::make_unique<boost::asio::steady_timer>(m_context, seconds(delay));
    auto* raw = timer.get();
    m_timers.push_back(std::move(timer));
    raw->async_wait([this, raw, work = std::move(work)](const boost::system::error_code& error) {
        std::erase_if(m_timers, [raw](const auto& kept) { return kept.get() == raw; });
        if (error)
            return;
        work();
        pump();
    });
}

void Daemon::accept()
{
    m_acceptor.async_accept([this](const boost::system::error_code& error, ClientConnection::Socket socket) {
        if (error) {
            if (error != boost::asio::error::operation_aborted && m_acceptor.is_open())
                accept();
            return;
        }
        auto serial = m_nextClient++;
        auto client = std::make_shared<ClientConnection>(std::move(socket), serial, ClientConnection::Handlers {
            [this](ClientConnection& from, std::string_view line) { onLine(from, line); },
            [this](ClientConnection& from) { onClosed(from); },
        });
        m_clients[serial] = client;
        client->start();
        accept();
    });
}

void Daemon::onLine(ClientConnection& client, std::string_view line)
{
    auto envelope = envelopeFromText(line);
    // Garbage ends this client's connection and nothing else.
    if (!envelope) {
        client.close(true);
        pump();
        return;
    }
    switch (client.role) {
    case ClientConnection::Role::Unknown:
        if (envelope->kind == Envelope::Kind::Request && envelope->name == HelloRequest::name)
            hello(client, *envelope);
        else
            client.close(true);
        break;
    case ClientConnection::Role::Control: {
        if (envelope->kind != Envelope::Kind::Request || envelope->name != ControlCommandRequest::name) {
            client.close(true);
            break;
        }
        std::weak_ptr<ClientConnection> weak = client.shared_from_this();
        auto request = *envelope;
        command(envelope->body, [weak, request](nlohmann::json answer) {
            if (auto open = weak.lock())
                open->send(toText(Envelope::reply(request, std::move(answer))));
        });
        break;
    }
    case ClientConnection::Role::Process:
        if (envelope->kind == Envelope::Kind::Event && envelope->name == SettledEvent::name) {
            if (auto settled = decode<SettledEvent>(envelope->body))
                settledBy(client.processIdentifier, settled->round);
        } else if (envelope->kind == Envelope::Kind::Request) {
            ++m_handled;
            serveProcess(client, std::move(*envelope));
        } else {
            client.close(true);
        }
        break;
    }
    pump();
}

void Daemon::hello(ClientConnection& client, const Envelope& request)
{
    auto message = decode<HelloRequest>(request.body);
    if (!message) {
        client.close(true);
        return;
    }
    if (message->role == HelloRequest::controlRole) {
        client.role = ClientConnection::Role::Control;
        client.send(toText(Envelope::reply(request, encode(HelloReply { 0 }))));
        return;
    }
    auto& workspace = m_system->workspace();
    pid_t peer = client.peerProcessIdentifier();
    std::optional<ProcessId> pid;
    if (message->launchToken) {
        // A token counts only from the process it was given to; any other holder is who its
        // credentials say.
        auto claimed = m_children->claim(*message->launchToken);
        if (claimed && (peer == 0 || *claimed == peer))
            pid = claimed;
    }
    if (!pid && peer > 0) {
        if (workspace.runningProcess(peer))
            pid = peer;
        else
            pid = workspace.adopt(peer, executableOf(peer));
    }
    if (!pid || !workspace.runningProcess(*pid)) {
        client.send(toText(Envelope::error(request.name, request.id, "unknown process")));
        client.close(false);
        return;
    }
    if (auto old = m_processClients.find(*pid); old != m_processClients.end()) {
        if (auto previous = old->second.lock())
            previous->close(true);
    }
    client.role = ClientConnection::Role::Process;
    client.processIdentifier = *pid;
    m_processClients[*pid] = client.shared_from_this();
    auto link = m_system->connect(*pid);
    std::weak_ptr<ClientConnection> weak = client.shared_from_this();
    link->setEventReceiver([weak](const std::string& event) {
        if (auto open = weak.lock())
            open->send(event);
    });
    client.send(toText(Envelope::reply(request, encode(HelloReply { *pid }))));
    if (m_settlePending.contains(*pid))
        m_system->send(*pid, SettleEvent { m_settleRound });
    changed();
}

void Daemon::serveProcess(ClientConnection& client, Envelope&& request)
{
    auto pid = client.processIdentifier;
    // An alert waits for a person: its answer comes when one is given, and nothing waits here.
    if (request.name == RunAlertRequest::name) {
        auto alert = decode<RunAlertRequest>(request.body);
        if (!alert || alert->alert.buttons.empty()) {
            client.send(toText(Envelope::error(request.name, request.id, alert ? "an alert needs a button" : alert.error().message)));
            return;
        }
        m_alerts.push_back({ m_nextAlert++, pid, client.shared_from_this(), request, alert->alert });
        // It handles nothing more until a person answers, so a settle round does not wait for it.
        if (m_settlePending.erase(pid))
            boost::asio::post(m_context, [this] { settledBy(0, m_settleRound); });
        changed();
        return;
    }
    // An open panel too: it stays up until `choose` or `cancel-panel` answers it.
    if (request.name == RunOpenPanelRequest::name) {
        auto opened = decode<RunOpenPanelRequest>(request.body);
        if (!opened) {
            client.send(toText(Envelope::error(request.name, request.id, opened.error().message)));
            return;
        }
        m_panels.push_back({ m_nextPanel++, pid, client.shared_from_this(), request, opened->panel });
        if (m_settlePending.erase(pid))
            boost::asio::post(m_context, [this] { settledBy(0, m_settleRound); });
        changed();
        return;
    }
    // Read before the body is spent; kept only when the system takes the item.
    std::optional<std::string> trayIdentifier;
    if (request.name == AddSystemTrayItemRequest::name) {
        if (auto identifier = request.body.find("identifier"); identifier != request.body.end() && identifier->is_string())
            trayIdentifier = identifier->get<std::string>();
    }
    // The envelope is read once: the system gets its body as it is, to spend.
    auto reply = m_system->dispatch(pid, request.name, std::move(request.body));
    if (!reply) {
        client.send(toText(Envelope::error(request.name, request.id, reply.error().message)));
        return;
    }
    if (trayIdentifier) {
        // Every one received, in order: how often an identifier came is how often its
        // process ran.
        m_controlStripRecord.push_back(std::move(*trayIdentifier));
    }
    client.send(toText(Envelope::reply(request, std::move(reply.value()))));
    if (!isReadOnly(request.name))
        changed();
}

void Daemon::onClosed(ClientConnection& client)
{
    auto keep = m_clients.find(client.serial());
    std::shared_ptr<ClientConnection> alive = keep == m_clients.end() ? nullptr : keep->second;
    if (keep != m_clients.end())
        m_clients.erase(keep);
    if (client.role != ClientConnection::Role::Process)
        return;
    auto pid = client.processIdentifier;
    auto registered = m_processClients.find(pid);
    if (registered == m_processClients.end() || registered->second.lock().get() != &client)
        return;
    m_processClients.erase(registered);
    std::erase_if(m_alerts, [pid](const WaitingAlert& alert) { return alert.process == pid; });
    std::erase_if(m_panels, [pid](const WaitingPanel& panel) { return panel.process == pid; });
    ++m_handled;
    // A process that lost its connection is gone for the system: what it showed goes with it,
    // and its application ends with a did-terminate.
    if (m_system->workspace().runningProcess(pid))
        m_system->workspace().end(pid);
    else
        m_system->disconnect(pid);
    if (m_settlePending.erase(pid))
        settledBy(0, m_settleRound);
    changed();
    if (!m_stopping)
        pump();
}

void Daemon::childEnded(ProcessId pid, int)
{
    ++m_handled;
    if (m_settlePending.erase(pid))
        boost::asio::post(m_context, [this] { settledBy(0, m_settleRound); });
    if (m_system->workspace().runningProcess(pid))
        m_system->workspace().end(pid);
    if (auto client = m_processClients.find(pid); client != m_processClients.end()) {
        if (auto open = client->second.lock())
            open->close(false);
    }
    changed();
    if (m_stopping && m_children->runningCount() == 0)
        boost::asio::post(m_context, [this] { m_context.stop(); });
    pump();
}

void Daemon::preferencesChanged(const std::string& domain)
{
    ++m_handled;
    m_system->broadcast(PreferencesChangedEvent { domain });
    changed();
    pump();
}

void Daemon::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    m_loop->runUntilIdle();
    auto strip = m_system->workspace().controlStrip();
    if (strip != m_controlStripPid) {
        m_controlStripPid = strip;
        m_controlStripRecord.clear();
        changed();
        if (strip) {
            auto waiters = std::exchange(m_stripWaiters, {});
            for (auto& [old, waiter] : waiters) {
                if (*strip != old)
                    waiter({ { "pid", *strip } });
                else
                    m_stripWaiters.push_back({ old, std::move(waiter) });
            }
        }
    }
    for (auto login = m_logins.begin(); login != m_logins.end();) {
        bool gone = std::none_of(login->leaving.begin(), login->leaving.end(), [this](ProcessId pid) { return m_system->workspace().runningProcess(pid); });
        if (!gone) {
            ++login;
            continue;
        }
        auto waiter = std::move(login->answer);
        login = m_logins.erase(login);
        m_system->loginItems().logIn();
        changed();
        nlohmann::json launched = nlohmann::json::array();
        for (const auto* process : m_system->workspace().running()) {
            if (process->launchEvent && process->launchEvent->parameters.contains("prdt"))
                launched.push_back(process->pid);
        }
        waiter({ { "launched", launched } });
        // What the launches posted runs before the loop sleeps.
        m_loop->runUntilIdle();
    }
    if (!m_powerOffWaiters.empty() && m_system->workspace().running().empty()) {
        auto waiters = std::exchange(m_powerOffWaiters, {});
        for (auto& waiter : waiters)
            waiter(nlohmann::json::object());
    }
    if (auto deadline = m_loop->nextDeadline()) {
        m_loopTimer.expires_after(seconds(*deadline - m_loop->monotonicNow()));
        m_loopTimer.async_wait([this](const boost::system::error_code& error) {
            if (!error)
                pump();
        });
    } else {
        m_loopTimer.cancel();
    }
    m_pumping = false;
    if (m_sequence != m_announcedSequence) {
        m_announcedSequence = m_sequence;
#ifdef VANTORY_HAVE_DISPLAY
        if (m_display)
            m_display->stateChanged();
#endif
    }
}

void Daemon::settleRound()
{
    auto round = ++m_settleRound;
    m_handledAtRoundStart = m_handled;
    m_settlePending.clear();
    for (const auto& [pid, client] : m_processClients) {
        // A process waiting for the answer to its alert or panel handles nothing until a person
        // answers.
        if (client.lock() && m_system->isConnected(pid) && !waitsForPerson(pid)) {
            m_settlePending.insert(pid);
            m_system->send(pid, SettleEvent { round });
        }
    }
    // A process the system started that has not connected yet is still starting up: the round
    // waits until it connects and answers, or ends.
    for (auto pid : m_children->unclaimed())
        m_settlePending.insert(pid);
    // A process that does not answer (it is busy for good, or is no process of ours) holds
    // the round only this long: longer than a launch waits for its helper.
    after(15.0, [this, round] {
        if (round == m_settleRound && !m_settlePending.empty()) {
            m_settlePending.clear();
            settledBy(0, round);
        }
    });
    if (m_settlePending.empty())
        settledBy(0, round);
}

void Daemon::settledBy(ProcessId pid, std::uint64_t round)
{
    if (round != m_settleRound || m_settleWaiters.empty())
        return;
    if (pid != 0)
        m_settlePending.erase(pid);
    if (!m_settlePending.empty())
        return;
    // What the round set off may have set off more: another round, until one is quiet.
    if (m_handled != m_handledAtRoundStart && m_settleRoundsLeft > 0) {
        --m_settleRoundsLeft;
        boost::asio::post(m_context, [this] {
            settleRound();
            pump();
        });
        return;
    }
    auto waiters = std::exchange(m_settleWaiters, {});
    ++m_settleRound;
    for (auto& waiter : waiters)
        waiter({ { "sequence", m_sequence } });
}

void Daemon::powerOff()
{
    m_system->workspace().powerOff();
    // An application that ignores its terminate request is ended by force.
    after(m_options.powerOffTimeLimit, [this] {
        for (const auto* process : m_system->workspace().running()) {
            if (m_children->isRunning(process->pid))
                m_children->kill(process->pid);
            else
                m_system->workspace().end(process->pid);
        }
    });
}

void Daemon::answerAlert(WaitingAlert alert, AlertReply reply)
{
    if (auto client = alert.client.lock())
        client->send(toText(Envelope::reply(alert.request, encode(reply))));
    ++m_handled;
    changed();
}

nlohmann::json Daemon::state()
{
    StateReport::Extras extras;
    extras.sequence = m_sequence;
    extras.controlStripRecord = m_controlStripRecord;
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

void Daemon::command(const nlohmann::json& command, std::function<void(nlohmann::json)> answer)
{
    nlohmann::json now;
    try {
        now = runCommand(command, answer);
    } catch (const nlohmann::json::exception&) {
        // A field of a type its verb cannot use, met while the command is read: the client
        // gets a refusal, and the daemon and every other client go on.
        now = controlError("a field of the command has the wrong type");
    }
    if (!now.is_null() && answer)
        answer(std::move(now));
    pump();
}

base::Result<ProcessId> Daemon::findApplication(const nlohmann::json& name)
{
    auto& workspace = m_system->workspace();
    auto wanted = text(name);
    auto resolved = m_system->catalog().resolve(wanted);
    for (const auto* process : workspace.running()) {
        if (std::to_string(process->pid) == wanted || process->bundleIdentifier == wanted || process->name == wanted
            || (process->bundlePath && (*process->bundlePath == wanted || *process->bundlePath == resolved)))
            return process->pid;
    }
    return base::Error::make("no running application " + wanted);
}

base::Result<std::pair<ProcessId, ViewId>> Daemon::findView(const nlohmann::json& name)
{
    auto& server = TouchBarServer::install(*m_system);
    std::vector<std::pair<ProcessId, const ViewNode*>> roots;
    auto top = server.topBar();
    if (top)
        roots.push_back({ top->process, &top->tree });
    auto items = server.controlStripItems();
    for (const auto& item : items)
        roots.push_back({ item.process, &item.tree });

    auto wanted = text(name);
    std::function<const ViewNode*(const ViewNode&, const std::function<bool(const ViewNode&)>&)> walk;
    walk = [&walk](const ViewNode& node, const std::function<bool(const ViewNode&)>& matches) -> const ViewNode* {
        if (matches(node))
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = walk(child, matches))
                return found;
        }
        return nullptr;
    };
    bool isIndex = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (isIndex && top) {
        std::size_t index = std::stoul(wanted);
        if (const auto* scrubber = walk(top->tree, [](const ViewNode& node) { return node.kind == "scrubber"; })) {
            auto entries = scrubber->properties.value("items", nlohmann::json::array());
            if (!entries.is_array() || index >= entries.size() || !entries[index]["view"].is_number_unsigned())
                return base::Error::make("the scrubber has no item " + wanted);
            return std::pair { top->process, entries[index]["view"].get<ViewId>() };
        }
    }
    // An item named by its identifier is touched on its view: the button in it, if any.
    for (const auto& [process, root] : roots) {
        const auto* item = walk(*root, [&](const ViewNode& node) { return node.kind != "touchBar" && node.properties.value("identifier", nlohmann::json()) == wanted; });
        if (!item)
            continue;
        if (const auto* button = walk(*item, [](const ViewNode& node) { return node.kind == "button"; }))
            return std::pair { process, button->id };
        return std::pair { process, item->children.empty() ? item->id : item->children.front().id };
    }
    // By the text on it: a title inside a scrubber item names the item, which takes the touch.
    std::function<const ViewNode*(const ViewNode&, const ViewNode*)> byTitle;
    byTitle = [&](const ViewNode& node, const ViewNode* item) -> const ViewNode* {
        bool isItem = node.kind.starts_with("scrubber") && node.kind.ends_with("ItemView");
        const ViewNode* holder = isItem ? &node : item;
        for (const char* key : { "title", "stringValue", "accessibilityTitle" }) {
            if (node.properties.value(key, nlohmann::json()) == wanted)
                return holder ? holder : &node;
        }
        for (const auto& child : node.children) {
            if (const auto* found = byTitle(child, holder))
                return found;
        }
        return nullptr;
    };
    for (const auto& [process, root] : roots) {
        if (const auto* found = byTitle(*root, nullptr))
            return std::pair { process, found->id };
    }
    return base::Error::make("no view " + wanted + " on the Touch Bar");
}

nlohmann::json Daemon::runCommand(const nlohmann::json& command, std::function<void(nlohmann::json)>& answer)
{
    if (auto checked = checkControlCommand(command); !checked)
        return controlError(checked.error().message);
    const auto verb = command["verb"].get<std::string>();
    auto& workspace = m_system->workspace();
    auto& keyboard = m_system->keyboard();
    auto fail = [](const base::Error& error) { return controlError(error.message); };

    if (verb == ControlVerb::status)
        return { { "pid", ::getpid() }, { "root", m_options.root }, { "socket", m_options.socketPath }, { "display", displayAddress() }, { "sequence", m_sequence } };
    if (verb == ControlVerb::state)
        return state();
    if (verb == ControlVerb::stop) {
        answer(nlohmann::json::object());
        answer = nullptr;
        boost::asio::post(m_context, [this] { stop(); });
        return nullptr;
    }
    if (verb == ControlVerb::waitSettled) {
        if (m_preferences)
            m_preferences->drain();
        m_settleWaiters.push_back(std::move(answer));
        answer = nullptr;
        if (m_settleWaiters.size() == 1) {
            m_settleRoundsLeft = 50;
            settleRound();
        }
        return nullptr;
    }
    if (verb == ControlVerb::launch) {
        auto wanted = text(command["app"]);
        std::optional<std::string> path;
        if (wanted.find('/') != std::string::npos) {
            if (auto record = m_system->catalog().readBundle(wanted))
                path = record->path;
        }
        for (const auto& record : m_system->catalog().applications()) {
            if (path)
                break;
            if (record.bundleIdentifier == wanted || record.localizedName == wanted || record.path == m_system->catalog().resolve(wanted)
                || ApplicationCatalog::displayName(record.path) == wanted)
                path = record.path;
        }
        if (!path)
            return controlError("no application " + wanted);
        auto pid = workspace.launch(*path);
        if (!pid)
            return fail(pid.error());
        changed();
        return { { "pid", *pid } };
    }
    if (verb == ControlVerb::activate || verb == ControlVerb::hide || verb == ControlVerb::quit) {
        auto pid = findApplication(command["app"]);
        if (!pid)
            return fail(pid.error());
        bool done = verb == ControlVerb::activate ? workspace.activate(*pid, ActivationOptions::IgnoringOtherApps)
            : verb == ControlVerb::hide          ? workspace.hide(*pid)
                                                 : workspace.requestTerminate(*pid);
        changed();
        return { { "pid", *pid }, { "changed", done } };
    }
    if (verb == ControlVerb::login) {
        // Logging out asks every application to quit (the Control Strip is the system's own);
        // once they have gone, by themselves or by force after the time limit, the login
        // items launch as at login.
        std::set<ProcessId> leaving;
        for (const auto* process : workspace.running()) {
            if (process->bundleIdentifier != std::string(Workspace::controlStripBundleIdentifier) && process->bundlePath) {
                leaving.insert(process->pid);
                workspace.requestTerminate(process->pid);
            }
        }
        m_logins.push_back({ leaving, std::move(answer) });
        answer = nullptr;
        after(m_options.powerOffTimeLimit, [this, leaving] {
            for (auto pid : leaving) {
                if (!m_system->workspace().runningProcess(pid))
                    continue;
                if (m_children->isRunning(pid))
                    m_children->kill(pid);
                else
                    m_system->workspace().end(pid);
            }
        });
        changed();
        return nullptr;
    }
    if (verb == ControlVerb::restartControlStrip) {
        auto strip = workspace.controlStrip();
        if (!strip)
            return controlError("no Control Strip runs");
        auto old = *strip;
        m_children->kill(old);
        // Answered once the new Control Strip runs.
        m_stripWaiters.push_back({ old, std::move(answer) });
        answer = nullptr;
        return nullptr;
    }
    if (verb == ControlVerb::powerOff) {
        // Answered once every process has ended, those that had to be ended by force too.
        m_powerOffWaiters.push_back(std::move(answer));
        answer = nullptr;
        powerOff();
        changed();
        return nullptr;
    }
    if (verb == ControlVerb::key) {
        auto combination = parseKeyCombination(text(command["combo"]));
        if (!combination)
            return fail(combination.error());
        bool matched = keyboard.press(combination->keyCode, combination->modifiers | keyboard.modifierFlags());
        changed();
        return { { "matched", matched } };
    }
    if (verb == ControlVerb::hold || verb == ControlVerb::release) {
        auto flags = verb == ControlVerb::hold ? parseModifiers(text(command["modifiers"])) : base::Result<std::uint64_t>(std::uint64_t { 0 });
        if (!flags)
            return fail(flags.error());
        keyboard.setModifierFlags(*flags);
        changed();
        return { { "flags", *flags } };
    }
    if (verb == ControlVerb::touch || verb == ControlVerb::pressAndHold) {
        // The display names a view exactly, by its id and process.
        auto view = command.contains("viewId") && command.contains("pid")
            ? base::Result<std::pair<ProcessId, ViewId>>(std::pair { command.value("pid", ProcessId { 0 }), command.value("viewId", ViewId { 0 }) })
            : findView(command.value("view", nlohmann::json()));
        if (!view)
            return fail(view.error());
        auto& server = TouchBarServer::install(*m_system);
        TouchInput touch;
        touch.view = view->second;
        touch.x = command.value("x", 0.0);
        nlohmann::json done { { "pid", view->first }, { "view", view->second } };
        auto phaseName = command.value("phase", std::string());
        if (!phaseName.empty()) {
            static const std::map<std::string, TouchInput::Phase> phases { { "began", TouchInput::Phase::Began }, { "moved", TouchInput::Phase::Moved }, { "ended", TouchInput::Phase::Ended }, { "cancelled", TouchInput::Phase::Cancelled } };
            auto phase = phases.find(phaseName);
            if (phase == phases.end())
                return controlError("unknown touch phase " + phaseName);
            touch.phase = phase->second;
            if (auto sent = server.touch(view->first, touch); !sent)
                return fail(sent.error());
            changed();
            return done;
        }
        std::optional<std::uint64_t> heldBefore;
        if (command.contains("modifiers")) {
            auto flags = parseModifiers(text(command["modifiers"]));
            if (!flags)
                return fail(flags.error());
            heldBefore = keyboard.modifierFlags();
            keyboard.setModifierFlags(*flags);
        }
        touch.phase = TouchInput::Phase::Began;
        if (auto sent = server.touch(view->first, touch); !sent) {
            if (heldBefore)
                keyboard.setModifierFlags(*heldBefore);
            return fail(sent.error());
        }
        changed();
        auto lift = [this, touch, view = *view, heldBefore, done, answer = std::move(answer)]() mutable {
            touch.phase = TouchInput::Phase::Ended;
            (void)TouchBarServer::install(*m_system).touch(view.first, touch);
            changed();
            if (!heldBefore) {
                answer(done);
                return;
            }
            // The modifiers stay held until the process has read them for this touch.
            m_settleWaiters.push_back([this, held = *heldBefore, done, answer = std::move(answer)](nlohmann::json) {
                m_system->keyboard().setModifierFlags(held);
                answer(done);
            });
            if (m_settleWaiters.size() == 1) {
                m_settleRoundsLeft = 50;
                settleRound();
            }
        };
        answer = nullptr;
        if (verb == ControlVerb::pressAndHold)
            after(command.value("seconds", m_options.holdDuration), std::move(lift));
        else
            after(0.0, std::move(lift));
        return nullptr;
    }
    if (verb == ControlVerb::answer) {
        if (m_alerts.empty())
            return controlError("no alert is waiting");
        auto which = m_alerts.begin();
        if (command.contains("alert")) {
            which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return command["alert"] == alert.identifier; });
            if (which == m_alerts.end())
                return controlError("no alert " + text(command["alert"]) + " is waiting");
        } else if (command.contains("pid")) {
            which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return alert.process == command.value("pid", 0); });
            if (which == m_alerts.end())
                return controlError("no alert of process " + text(command["pid"]));
        }
        const auto& button = command["button"];
        std::optional<std::int64_t> index;
        const auto& buttons = which->alert.buttons;
        if (button.is_number_integer())
            index = button.get<std::int64_t>();
        for (std::size_t at = 0; !index && at < buttons.size(); ++at) {
            if (buttons[at] == text(button) || std::to_string(at) == text(button))
                index = static_cast<std::int64_t>(at);
        }
        if (!index || *index < 0 || *index >= static_cast<std::int64_t>(buttons.size()))
            return controlError("the alert has no button " + text(button));
        auto alert = *which;
        m_alerts.erase(which);
        answerAlert(alert, AlertReply { *index, command.value("suppressed", false) });
        return { { "pid", alert.process } };
    }
    if (auto done = runWindowCommand(verb, command); !done.is_null())
        return done;
    return controlError("unknown command " + verb);
}

// ---- windows and open panels ----

bool Daemon::waitsForPerson(ProcessId pid) const
{
    return std::any_of(m_alerts.begin(), m_alerts.end(), [pid](const WaitingAlert& alert) { return alert.process == pid; })
        || std::any_of(m_panels.begin(), m_panels.end(), [pid](const WaitingPanel& panel) { return panel.process == pid; });
}

base::Result<std::pair<ProcessId, ViewId>> Daemon::findWindowView(const nlohmann::json& command)
{
    auto& server = WindowServer::install(*m_system);
    if (command.contains("viewId") && command.contains("pid")) {
        auto pid = command.value("pid", ProcessId { 0 });
        auto id = command.value("viewId", ViewId { 0 });
        if (!server.shownView(pid, id))
            return base::Error::make("no window on screen holds view " + std::to_string(id) + " of process " + std::to_string(pid));
        return std::pair { pid, id };
    }
    auto wanted = text(command.value("view", nlohmann::json()));
    bool isIdentifier = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::function<const ViewNode*(const ViewNode&)> walk = [&](const ViewNode& node) -> const ViewNode* {
        bool matches = isIdentifier ? std::to_string(node.id) == wanted : false;
        for (const char* key : { "title", "stringValue", "accessibilityTitle", "identifier" })
            matches = matches || (!isIdentifier && node.properties.value(key, nlohmann::json()) == wanted);
        if (matches)
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = walk(child))
                return found;
        }
        return nullptr;
    };
    // The frontmost window first, as a person sees them. A window's own title names no view.
    const auto& windows = server.windows();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        for (const auto& child : window->tree.children) {
            if (const auto* found = walk(child))
                return std::pair { window->process, found->id };
        }
    }
    return base::Error::make("no view " + wanted + " in a window on screen");
}

nlohmann::json Daemon::runWindowCommand(const std::string& verb, const nlohmann::json& command)
{
    if (verb != ControlVerb::click && verb != ControlVerb::windowKey && verb != ControlVerb::drag && verb != ControlVerb::choose
        && verb != ControlVerb::cancelPanel)
        return nullptr;
    // Fields of the wrong type are refused here, before anything reads them with a type.
    static const std::vector<std::pair<const char*, nlohmann::json::value_t>> typed {
        { "pid", nlohmann::json::value_t::number_integer }, { "viewId", nlohmann::json::value_t::number_unsigned },
        { "panel", nlohmann::json::value_t::number_unsigned }, { "row", nlohmann::json::value_t::number_integer },
        { "dropOperation", nlohmann::json::value_t::number_integer }, { "x", nlohmann::json::value_t::number_float },
        { "y", nlohmann::json::value_t::number_float }, { "perform", nlohmann::json::value_t::boolean },
        { "item", nlohmann::json::value_t::number_integer },
    };
    for (const auto& [field, type] : typed) {
        auto found = command.find(field);
        if (found == command.end())
            continue;
        bool fits = type == nlohmann::json::value_t::boolean ? found->is_boolean()
            : type == nlohmann::json::value_t::number_float  ? found->is_number()
            : type == nlohmann::json::value_t::number_unsigned ? found->is_number_unsigned()
                                                                : found->is_number_integer();
        if (!fits)
            return controlError(verb + ": " + field + " has the wrong type");
    }
    auto& server = WindowServer::install(*m_system);
    auto fail = [](const base::Error& error) { return controlError(error.message); };
    auto strings = [&](const char* field) -> std::optional<std::vector<std::string>> {
        auto found = command.find(field);
        if (found == command.end() || !found->is_array())
            return std::nullopt;
        std::vector<std::string> values;
        for (const auto& value : *found) {
            if (!value.is_string())
                return std::nullopt;
            values.push_back(value.get<std::string>());
        }
        return values;
    };

    if (verb == ControlVerb::click || verb == ControlVerb::drag) {
        auto view = findWindowView(command);
        if (!view)
            return fail(view.error());
        // A popup's menu item is chosen where a person's click lands, in its row of the menu
        // below the button; an item named by its index is no click, so it is refused.
        if (command.contains("item"))
            return controlError("a popup's menu item is chosen by clicking in its row: --y (index + 1.5) times the popup's rowHeight");
        base::Result<void> done;
        if (verb == ControlVerb::click) {
            done = server.click(view->first, view->second, command.value("x", 0.0), command.value("y", 0.0));
        } else {
            auto urls = strings("urls");
            if (!urls)
                return controlError("drag needs urls, an array of paths");
            done = server.drag(view->first, view->second, std::move(*urls), command.value("row", std::int64_t { -1 }),
                command.value("dropOperation", std::int64_t { 1 }), command.value("perform", false));
        }
        if (!done)
            return fail(done.error());
        changed();
        return { { "pid", view->first }, { "view", view->second } };
    }
    if (verb == ControlVerb::windowKey) {
        auto combination = parseKeyCombination(text(command["combo"]));
        if (!combination)
            return fail(combination.error());
        bool sent = server.pressKey(combination->keyCode, combination->modifiers | m_system->keyboard().modifierFlags());
        changed();
        return { { "sent", sent } };
    }
    if (verb == ControlVerb::choose || verb == ControlVerb::cancelPanel) {
        if (m_panels.empty())
            return controlError("no open panel is waiting");
        auto which = m_panels.begin();
        if (command.contains("panel")) {
            which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return command["panel"] == panel.identifier; });
            if (which == m_panels.end())
                return controlError("no open panel " + text(command["panel"]) + " is waiting");
        } else if (command.contains("pid")) {
            which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return command["pid"] == panel.process; });
            if (which == m_panels.end())
                return controlError("no open panel of process " + text(command["pid"]));
        }
        OpenPanelReply chosen;
        if (verb == ControlVerb::choose) {
            auto paths = strings("paths");
            if (!paths || paths->empty())
                return controlError("choose needs paths, an array of at least one path");
            chosen = { 1, std::move(*paths) };
        }
        auto panel = *which;
        m_panels.erase(which);
        // The panel server keeps the record and leaves out what the panel would not let a
        // person pick; its answer is the one the process gets.
        PanelServer::install(*m_system).answerNext(std::move(chosen));
        auto reply = m_system->dispatch(panel.process, panel.request.name, panel.request.body);
        if (auto client = panel.client.lock()) {
            client->send(toText(reply ? Envelope::reply(panel.request, reply.value())
                                      : Envelope::error(panel.request.name, panel.request.id, reply.error().message)));
        }
        ++m_handled;
        changed();
        if (!reply)
            return fail(reply.error());
        return { { "pid", panel.process }, { "urls", reply.value().value("urls", nlohmann::json::array()) } };
    }
    return nullptr;
}

} // namespace desktop
