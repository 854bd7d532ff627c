#pragma once

#include "desktop/daemon/Asio.h"
#include "protocol/Forward.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace desktop {

// One client of the daemon on its socket: newline-delimited envelope texts both ways. Lines are
// handed over whole. A line longer than the bound is skipped as it comes, without being kept,
// and reported with its last bytes (where its name and id are) so that the client can be
// answered and go on; from a client that has not said hello yet it ends the connection, as
// does a hello that does not come in time, or a peer that stops reading while its outgoing
// queue grows past its bound. The queues of a daemon's clients also share one bound: past it,
// the daemon is told, and drops whoever holds most. Nothing here blocks.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    using Socket = boost::asio::local::stream_protocol::socket;
    enum class Role { Unknown,
        Process,
        Control };

    struct Handlers {
        // The line is valid only during the call.
        std::function<void(ClientConnection&, std::string_view line)> line;
        // Once, when the connection has ended for whatever reason.
        std::function<void(ClientConnection&)> closed;
        // A line over the bound was skipped; `tail` is its end, at most tailKept bytes.
        std::function<void(ClientConnection&, std::string_view tail)> oversized;
        // What every connection sharing the total has queued went past
        // maximumTotalOutgoingBytes; the handler closes connections until it is under again.
        std::function<void(ClientConnection&)> crowded;
    };
    // What the outgoing queues of connections sharing it hold together.
    struct QueuedTotal {
        std::size_t bytes { 0 };
    };
    // What is kept of a line over the bound, and what an unknown client may take to say hello.
    static constexpr std::size_t tailKept = 256;
    static constexpr std::chrono::seconds helloTimeout { 10 };
    // What may wait for a client that does not read: a full state many times over.
    static constexpr std::size_t maximumOutgoingBytes = 16 * 1024 * 1024;
    // What may wait for all of them together: so many clients that do not read cannot add up
    // to more than a few full queues.
    static constexpr std::size_t maximumTotalOutgoingBytes = 64 * 1024 * 1024;

    // Without a total, the connection counts its queue in one of its own.
    ClientConnection(Socket socket, std::uint64_t serial, Handlers handlers, std::shared_ptr<QueuedTotal> total = nullptr);

    void start();
    // Queues one envelope text; the newline is added here.
    void send(std::string text);
    // Ends the connection once what is queued has been written (or at once with `now`).
    void close(bool now = false);
    bool isOpen() const { return m_open; }
    // Queued and not yet written.
    std::size_t outgoingBytes() const { return m_outgoingBytes; }

    // From the socket's credentials; 0 when they cannot be read.
    pid_t peerProcessIdentifier() const { return m_peerPid; }
    std::uint64_t serial() const { return m_serial; }

    Role role { Role::Unknown };
    protocol::ProcessId processIdentifier { 0 };

private:
    void read();
    void write();
    void finish();
    // Takes the whole lines out of what has come in; false once the connection has ended.
    bool takeLines();
    void keepTail(std::string_view bytes);
    void skipped();

    Socket m_socket;
    std::uint64_t m_serial;
    Handlers m_handlers;
    pid_t m_peerPid { 0 };
    std::string m_incoming;
    // Inside a line over the bound: its bytes so far are dropped but for the last few.
    bool m_skipping { false };
    std::string m_skippedTail;
    boost::asio::steady_timer m_helloTimer;
    std::array<char, 64 * 1024> m_buffer {};
    std::deque<std::string> m_outgoing;
    std::size_t m_outgoingBytes { 0 };
    std::shared_ptr<QueuedTotal> m_total;
    bool m_writing { false };
    bool m_open { true };
    bool m_closing { false };
    bool m_finished { false };
};

} // namespace desktop
