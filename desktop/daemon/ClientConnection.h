#pragma once

#include "desktop/daemon/Asio.h"
#include "protocol/Forward.h"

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
// handed over whole; a line longer than the bound, or a peer that stops reading while its
// outgoing queue grows past its bound, ends the connection. Nothing here blocks.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    using Socket = boost::asio::local::stream_protocol::socket;
    enum class Role { Unknown, Process, Control };

    struct Handlers {
        // The line is valid only during the call.
        std::function<void(ClientConnection&, std::string_view line)> line;
        // Once, when the connection has ended for whatever reason.
        std::function<void(ClientConnection&)> closed;
    };

    ClientConnection(Socket socket, std::uint64_t serial, Handlers handlers);

    void start();
    // Queues one envelope text; the newline is added here.
    void send(std::string text);
    // Ends the connection once what is queued has been written (or at once with `now`).
    void close(bool now = false);
    bool isOpen() const { return m_open; }

    // From the socket's credentials; 0 when they cannot be read.
    pid_t peerProcessIdentifier() const { return m_peerPid; }
    std::uint64_t serial() const { return m_serial; }

    Role role { Role::Unknown };
    protocol::ProcessId processIdentifier { 0 };

private:
    void read();
    void write();
    void finish();

    Socket m_socket;
    std::uint64_t m_serial;
    Handlers m_handlers;
    pid_t m_peerPid { 0 };
    std::string m_incoming;
    std::array<char, 64 * 1024> m_buffer {};
    std::deque<std::string> m_outgoing;
    std::size_t m_outgoingBytes { 0 };
    bool m_writing { false };
    bool m_open { true };
    bool m_closing { false };
    bool m_finished { false };
};

} // namespace desktop
