/*
 * Carries newline-ended messages over one socket in both directions. read appends what arrives to
 * a buffer, and takeLines hands each full line to the line handler or skips it when it is too
 * long. send queues text, and write sends the queue one entry at a time. Pending reads and writes
 * hold a shared pointer to the connection, so it must be owned by one before start is called.
 * Closing and read errors lead to finish, which calls the closed handler once.
 */
#include "desktop/daemon/ClientConnection.h"

#include "protocol/ConnectionMessages.h"

#include <sys/socket.h>
#include <utility>

namespace desktop {

// The total is meant to be shared, so that connections given the same one count their queued bytes
// together; without one the connection counts alone.
ClientConnection::ClientConnection(Socket socket, std::uint64_t serial, Handlers handlers, std::shared_ptr<QueuedTotal> total)
    : m_socket(std::move(socket))
    , m_serial(serial)
    , m_handlers(std::move(handlers))
    , m_helloTimer(m_socket.get_executor())
    , m_total(total ? std::move(total) : std::make_shared<QueuedTotal>())
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // The kernel supplies the peer's pid, so it does not depend on what the client says. On
    // failure m_peerPid keeps its initial value.
    if (::getsockopt(m_socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        m_peerPid = credentials.pid;
}

void ClientConnection::start()
{
    // Weak, so the timer does not keep a connection alive that is otherwise done.
    std::weak_ptr<ClientConnection> weak = shared_from_this();
    m_helloTimer.expires_after(helloTimeout);
    m_helloTimer.async_wait([weak](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self && self->role == Role::Unknown)
            self->close(true);
    });
    read();
}

void ClientConnection::read()
{
    auto self = shared_from_this();
    m_socket.async_read_some(boost::asio::buffer(m_buffer), [self](const boost::system::error_code& error, std::size_t count) {
        if (error || !self->m_open) {
            self->finish();
            return;
        }
        self->m_incoming.append(self->m_buffer.data(), count);
        // False means the connection has already been closed and finished, so nothing is left to
        // do here.
        if (!self->takeLines())
            return;
        if (self->m_open)
            self->read();
        else
            self->finish();
    });
}

bool ClientConnection::takeLines()
{
    std::size_t start = 0;
    while (m_open) {
        auto end = m_incoming.find('\n', start);
        if (end == std::string::npos)
            break;
        // Read in place: nothing touches the buffer until every line in it is handled.
        std::string_view line(m_incoming.data() + start, end - start);
        start = end + 1;
        // With m_skipping set, this is the remainder of a line whose beginning was thrown away, so
        // it is dropped however short it is.
        if (m_skipping || line.size() > protocol::maximumEnvelopeSize) {
            keepTail(line);
            m_skipping = false;
            skipped();
            if (!m_open)
                return false;
            continue;
        }
        if (!line.empty())
            m_handlers.line(*this, line);
    }
    // Handled lines are removed together, leaving the start of an unfinished line for the next
    // read.
    m_incoming.erase(0, start);
    // A line still without its end that is already too long will never be taken: what has
    // come of it goes, and so does the rest as it comes.
    if (m_skipping || m_incoming.size() > protocol::maximumEnvelopeSize) {
        if (role == Role::Unknown) {
            close(true);
            return false;
        }
        m_skipping = true;
        keepTail(m_incoming);
        m_incoming.clear();
    }
    return true;
}

// Keeps the last tailKept bytes of a skipped line across several reads. With a limit of 4, "abcd"
// followed by "ef" leaves "cdef".
void ClientConnection::keepTail(std::string_view bytes)
{
    if (bytes.size() >= tailKept) {
        m_skippedTail.assign(bytes.substr(bytes.size() - tailKept));
        return;
    }
    m_skippedTail.append(bytes);
    if (m_skippedTail.size() > tailKept)
        m_skippedTail.erase(0, m_skippedTail.size() - tailKept);
}

void ClientConnection::skipped()
{
    auto tail = std::exchange(m_skippedTail, {});
    // A client that has not said who it is gets no answer.
    if (role == Role::Unknown || !m_handlers.oversized) {
        close(true);
        return;
    }
    m_handlers.oversized(*this, tail);
}

void ClientConnection::send(std::string text)
{
    if (!m_open || m_closing)
        return;
    text.push_back('\n');
    // The newline counts too. A client that reads too slowly is cut off rather than letting its
    // queue grow.
    if (m_outgoingBytes + text.size() > maximumOutgoingBytes) {
        close(true);
        return;
    }
    m_outgoingBytes += text.size();
    m_total->bytes += text.size();
    m_outgoing.push_back(std::move(text));
    write();
    if (m_total->bytes > maximumTotalOutgoingBytes && m_handlers.crowded)
        m_handlers.crowded(*this);
}

void ClientConnection::write()
{
    if (m_writing || m_outgoing.empty())
        return;
    m_writing = true;
    auto self = shared_from_this();
    // The text stays at the front of the queue until the write completes, since asio reads from it
    // without copying. m_writing keeps a second write from mixing into it.
    boost::asio::async_write(m_socket, boost::asio::buffer(m_outgoing.front()), [self](const boost::system::error_code& error, std::size_t) {
        self->m_writing = false;
        // Once closed, what was queued no longer counts (see finish).
        if (error || !self->m_open) {
            self->close(true);
            return;
        }
        self->m_outgoingBytes -= self->m_outgoing.front().size();
        self->m_total->bytes -= self->m_outgoing.front().size();
        self->m_outgoing.pop_front();
        if (!self->m_outgoing.empty())
            self->write();
        else if (self->m_closing)
            self->close(true);
    });
}

void ClientConnection::close(bool now)
{
    if (!m_open)
        return;
    // A gentle close lets the queue drain: send refuses new text from here on, and the write that
    // empties the queue calls close(true).
    if (!now && (m_writing || !m_outgoing.empty())) {
        m_closing = true;
        return;
    }
    m_open = false;
    boost::system::error_code ignored;
    m_socket.shutdown(Socket::shutdown_both, ignored);
    m_socket.close(ignored);
    finish();
}

void ClientConnection::finish()
{
    if (m_finished)
        return;
    // Set before the closed handler runs, so a close from inside it, or a cancelled read arriving
    // later, does nothing more.
    m_finished = true;
    m_open = false;
    // Takes back all that was still queued at once: with 300 of a shared 1000 bytes here, 700
    // remain.
    m_total->bytes -= m_outgoingBytes;
    m_outgoingBytes = 0;
    m_helloTimer.cancel();
    boost::system::error_code ignored;
    m_socket.close(ignored);
    if (m_handlers.closed)
        m_handlers.closed(*this);
}

} // namespace desktop
