/*
 * Reads newline-terminated lines from one stream socket and writes queued texts back, through
 * asynchronous operations whose handlers hold a shared pointer to the connection, so it lives
 * while one is outstanding. Received bytes gather in m_incoming until a newline completes a line;
 * outgoing texts wait in m_outgoing and leave one at a time. Trouble in either direction leads to
 * finish(), which reports the end a single time. A shared_ptr must own the object before start()
 * runs, because the operations call shared_from_this().
 */
#include "desktop/daemon/ClientConnection.h"

#include "protocol/ConnectionMessages.h"

#include <sys/socket.h>

namespace desktop {

namespace {
// What may wait for a client that does not read: a full Touch Bar tree many times over.
constexpr std::size_t maximumOutgoingBytes = 64 * 1024 * 1024;
}

ClientConnection::ClientConnection(Socket socket, std::uint64_t serial, Handlers handlers)
    : m_socket(std::move(socket))
    , m_serial(serial)
    , m_handlers(std::move(handlers))
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(m_socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        m_peerPid = credentials.pid;
}

void ClientConnection::start()
{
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
        std::size_t start = 0;
        while (self->m_open) {
            auto end = self->m_incoming.find('\n', start);
            if (end == std::string::npos)
                break;
            // Read in place: nothing touches the buffer until every line in it is handled.
            std::string_view line(self->m_incoming.data() + start, end - start);
            start = end + 1;
            if (line.size() > protocol::maximumEnvelopeSize) {
                self->close(true);
                return;
            }
            if (!line.empty())
                self->m_handlers.line(*self, line);
        }
        self->m_incoming.erase(0, start);
        // A message still without its end that is already too long will never be accepted.
        if (self->m_incoming.size() > protocol::maximumEnvelopeSize) {
            self->close(true);
            return;
        }
        if (self->m_open)
            self->read();
        else
            self->finish();
    });
}

void ClientConnection::send(std::string text)
{
    if (!m_open || m_closing)
        return;
    text.push_back('\n');
    m_outgoingBytes += text.size();
    if (m_outgoingBytes > maximumOutgoingBytes) {
        close(true);
        return;
    }
    m_outgoing.push_back(std::move(text));
    write();
}

void ClientConnection::write()
{
    if (m_writing || m_outgoing.empty())
        return;
    m_writing = true;
    auto self = shared_from_this();
    // The buffer only points at the front string's bytes, so that string stays in the deque until
    // the write completes. Further push_back calls do not move existing deque elements, so send()
    // may run meanwhile.
    boost::asio::async_write(m_socket, boost::asio::buffer(m_outgoing.front()), [self](const boost::system::error_code& error, std::size_t) {
        self->m_writing = false;
        if (error) {
            self->close(true);
            return;
        }
        self->m_outgoingBytes -= self->m_outgoing.front().size();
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
    // A graceful close leaves m_open set: lines are still read, send() refuses new texts, and the
    // write handler calls close(true) once the queue is empty.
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
    // Both close() and the handler of the read it aborts arrive here, so the flag keeps the closed
    // handler from running twice.
    if (m_finished)
        return;
    m_finished = true;
    m_open = false;
    boost::system::error_code ignored;
    m_socket.close(ignored);
    if (m_handlers.closed)
        m_handlers.closed(*this);
}

} // namespace desktop
