#include "desktop/daemon/Daemon.h"

#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/EventLog.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/ControlMessages.h"
#include "protocol/JsonParser.h"
#include "protocol/TouchBarMessages.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

// Serving the socket: connections, hello, and the requests of processes.
namespace desktop {

namespace fs = std::filesystem;
using namespace protocol;

namespace {

std::string executableOf(pid_t pid)
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string("unknown") : path.string();
}

} // namespace

void Daemon::accept()
{
    m_acceptor.async_accept([this](const boost::system::error_code& error, ClientConnection::Socket socket) {
        if (error) {
            if (error == boost::asio::error::operation_aborted || !m_acceptor.is_open())
                return;
            // Out of descriptors (or another failure that would come again at once): the one
            // waiting is taken on the reserve descriptor and hung up on, so that it hears
            // rather than hangs, and accepting waits a moment instead of spinning.
            shedWaitingClient();
            m_acceptPause.expires_after(std::chrono::milliseconds(100));
            m_acceptPause.async_wait([this](const boost::system::error_code& paused) {
                if (!paused && m_acceptor.is_open())
                    accept();
            });
            return;
        }
        auto serial = m_nextClient++;
        auto client = std::make_shared<ClientConnection>(std::move(socket), serial, ClientConnection::Handlers {
                                                                                        [this](ClientConnection& from, std::string_view line) { onLine(from, line); },
                                                                                        [this](ClientConnection& from) { onClosed(from); },
                                                                                        [this](ClientConnection& from, std::string_view tail) {
                                                                                            answerUnread(from, tail, "the message is larger than " + std::to_string(maximumEnvelopeSize) + " bytes");
                                                                                        },
                                                                                        [this](ClientConnection&) { dropFullestClients(); },
                                                                                    },
            m_queuedTotal);
        // One process may hold only so many connections, and fewer that have not said hello:
        // a client that opens them without end cannot crowd out the others.
        std::size_t fromPeer = 0;
        std::size_t unknownFromPeer = 0;
        for (const auto& [other, connection] : m_clients) {
            if (connection->peerProcessIdentifier() != client->peerProcessIdentifier())
                continue;
            ++fromPeer;
            unknownFromPeer += connection->role == ClientConnection::Role::Unknown;
        }
        if (fromPeer >= maximumConnectionsPerPeer || unknownFromPeer >= maximumUnknownConnectionsPerPeer) {
            client->close(true);
            accept();
            return;
        }
        m_clients[serial] = client;
        client->start();
        accept();
    });
}

void Daemon::dropFullestClients()
{
    // The clients that do not read are the ones whose queues grow: whoever holds most goes
    // first, and the others keep what they have.
    while (m_queuedTotal->bytes > ClientConnection::maximumTotalOutgoingBytes) {
        auto fullest = std::max_element(m_clients.begin(), m_clients.end(), [](const auto& one, const auto& other) {
            return one.second->outgoingBytes() < other.second->outgoingBytes();
        });
        if (fullest == m_clients.end() || fullest->second->outgoingBytes() == 0)
            return;
        auto client = fullest->second;
        client->close(true);
    }
}

void Daemon::shedWaitingClient()
{
    if (m_reserveDescriptor >= 0) {
        ::close(m_reserveDescriptor);
        m_reserveDescriptor = -1;
    }
    int waiting = ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (waiting >= 0)
        ::close(waiting);
    m_reserveDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void Daemon::answerUnread(ClientConnection& client, std::string_view tail, const std::string& reason)
{
    // The envelope's name and id close it (its body comes first): read from its last bytes, so
    // that the sender's wait for this answer ends. Without them the answer names no request.
    std::string name = "invalid";
    RequestId id = 0;
    if (auto at = tail.rfind("\"id\":"); at != std::string_view::npos) {
        auto digits = tail.substr(at + 5);
        std::from_chars(digits.data(), digits.data() + digits.size(), id);
    }
    if (auto at = tail.rfind("\"name\":\""); at != std::string_view::npos) {
        auto rest = tail.substr(at + 8);
        if (auto end = rest.find('"'); end != std::string_view::npos)
            name = std::string(rest.substr(0, end));
    }
    client.send(toText(Envelope::error(name, id, reason)));
}

void Daemon::onLine(ClientConnection& client, std::string_view line)
{
    dispatch(handleLine(client, line));
}

void Daemon::onClosed(ClientConnection& client)
{
    // While the daemon stops, nothing more is run.
    auto effect = handleClosed(client);
    m_stopping ? count(effect) : dispatch(effect);
}

Daemon::Effect Daemon::handleLine(ClientConnection& client, std::string_view line)
{
    auto envelope = envelopeFromText(line);
    if (!envelope) {
        // A message nested past the bound is answered, and its sender goes on; other garbage
        // ends this client's connection and nothing else.
        if (client.role != ClientConnection::Role::Unknown && !nestsWithin(line, maximumJsonDepth))
            answerUnread(client, line.substr(line.size() > ClientConnection::tailKept ? line.size() - ClientConnection::tailKept : 0),
                "the message nests deeper than " + std::to_string(maximumJsonDepth));
        else
            client.close(true);
        return {};
    }
    switch (client.role) {
    case ClientConnection::Role::Unknown:
        if (envelope->kind == Envelope::Kind::Request && envelope->name == HelloRequest::name)
            return hello(client, *envelope);
        client.close(true);
        break;
    case ClientConnection::Role::Control: {
        if (envelope->kind != Envelope::Kind::Request || envelope->name != ControlCommandRequest::name) {
            client.close(true);
            break;
        }
        std::weak_ptr<ClientConnection> weak = client.shared_from_this();
        // Only what the reply names; the body is read where it is. The command is an event of
        // its own (the display sends them too).
        auto request = Envelope::request(envelope->name, envelope->id, nlohmann::json::object());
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
            return serveProcess(client, std::move(*envelope)) | Effect { .handled = true };
        } else {
            client.close(true);
        }
        break;
    }
    return {};
}

Daemon::Effect Daemon::hello(ClientConnection& client, const Envelope& request)
{
    auto message = decode<HelloRequest>(request.body);
    if (!message) {
        client.close(true);
        return {};
    }
    if (message->role == HelloRequest::controlRole) {
        client.role = ClientConnection::Role::Control;
        client.send(toText(Envelope::reply(request, encode(HelloReply { 0 }))));
        return {};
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
        return {};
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
    if (const auto* process = workspace.runningProcess(*pid))
        m_log->write(fs::path(process->executablePath).filename().string(), *pid, "connected");
    if (m_settlePending.contains(*pid))
        m_system->send(*pid, SettleEvent { m_settleRound });
    return { .changes = true };
}

Daemon::Effect Daemon::serveProcess(ClientConnection& client, Envelope&& request)
{
    auto pid = client.processIdentifier;
    if (auto held = holdForPerson(client, request))
        return *held;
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
        return {};
    }
    if (trayIdentifier) {
        // Every one received, in order: how often an identifier came is how often its
        // process ran.
        m_controlStripRecord.push_back(std::move(*trayIdentifier));
    }
    client.send(toText(Envelope::reply(request, std::move(reply.value()))));
    return { .changes = !m_system->changesNothing(request.name) };
}

Daemon::Effect Daemon::handleClosed(ClientConnection& client)
{
    auto keep = m_clients.find(client.serial());
    std::shared_ptr<ClientConnection> alive = keep == m_clients.end() ? nullptr : keep->second;
    if (keep != m_clients.end())
        m_clients.erase(keep);
    if (client.role != ClientConnection::Role::Process)
        return {};
    auto pid = client.processIdentifier;
    auto registered = m_processClients.find(pid);
    if (registered == m_processClients.end() || registered->second.lock().get() != &client)
        return {};
    m_processClients.erase(registered);
    std::erase_if(m_alerts, [pid](const WaitingAlert& alert) { return alert.process == pid; });
    std::erase_if(m_panels, [pid](const WaitingPanel& panel) { return panel.process == pid; });
    if (const auto* process = m_system->workspace().runningProcess(pid))
        m_log->write(fs::path(process->executablePath).filename().string(), pid, "disconnected");
    // A process that lost its connection is gone for the system: what it showed goes with it,
    // and its application ends with a did-terminate.
    if (m_system->workspace().runningProcess(pid))
        m_system->workspace().end(pid);
    else
        m_system->disconnect(pid);
    // Once this has been counted as handled: the round goes again.
    if (m_settlePending.erase(pid))
        m_loop->post([this] { settledBy(0, m_settleRound); });
    return { .changes = true, .handled = true };
}

Daemon::Effect Daemon::childEnded(ProcessId pid, int)
{
    if (m_settlePending.erase(pid))
        m_loop->post([this] { settledBy(0, m_settleRound); });
    if (m_system->workspace().runningProcess(pid))
        m_system->workspace().end(pid);
    if (auto client = m_processClients.find(pid); client != m_processClients.end()) {
        if (auto open = client->second.lock())
            open->close(false);
    }
    if (m_stopping && m_children->runningCount() == 0)
        boost::asio::post(m_context, [this] { m_context.stop(); });
    return { .changes = true, .handled = true };
}

Daemon::Effect Daemon::preferencesChanged(const std::string& domain)
{
    m_system->broadcast(PreferencesChangedEvent { domain });
    return { .changes = true, .handled = true };
}

} // namespace desktop
