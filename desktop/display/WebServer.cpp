// Asio's headers in Boost 1.74 use std::exchange without including <utility>.
#include <utility>

#include "desktop/display/WebServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

namespace desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

// The head and body limits apply to each request; going over them is answered with 431 or 413 in
// didRead().
constexpr std::size_t maxHeaderSize = 8 * 1024;
constexpr std::size_t maxRequestBodySize = 16 * 1024;
// A client that lets replies pile up without reading them is dropped.
constexpr std::size_t maxQueuedReplies = 256;
// Used for reading a body, writing an answer and waiting for a further request on a kept
// connection.
constexpr auto requestTimeout = std::chrono::seconds(30);
// A new connection's first request head must come sooner: a client that connects and says
// nothing holds a connection that the page may need.
constexpr auto firstHeadTimeout = std::chrono::seconds(5);
// This time and maxDrained together bound drain(), so a client that keeps sending cannot hold its
// connection that way.
constexpr auto lingerTime = std::chrono::seconds(1);
constexpr std::size_t maxDrained = 1024 * 1024;

// Beast keeps repeated headers as separate fields, and a plain lookup would show just the first.
// The policy needs them all to refuse a second Host or Origin.
std::vector<std::string> headerValues(const Request& request, http::field field)
{
    std::vector<std::string> values;
    auto [begin, end] = request.equal_range(field);
    for (auto each = begin; each != end; ++each)
        values.emplace_back(each->value().data(), each->value().size());
    return values;
}

// Copies everything out of the parser, so the handlers never hold views into its memory.
HttpRequest plainRequest(const Request& request)
{
    HttpRequest plain;
    plain.isGet = request.method() == http::verb::get;
    plain.isWebSocketUpgrade = websocket::is_upgrade(request);
    plain.keepAlive = request.keep_alive();
    plain.version = request.version();
    plain.target.assign(request.target().data(), request.target().size());
    plain.hosts = headerValues(request, http::field::host);
    plain.origins = headerValues(request, http::field::origin);
    return plain;
}

// The common headers go in first, and set() replaces by name, so a header from the response can
// override them, as the icon's Cache-Control does.
Response wireResponse(HttpResponse plain, unsigned version)
{
    Response response { static_cast<http::status>(plain.status), version };
    response.set(http::field::server, "vantory-display");
    response.set(http::field::content_type, plain.contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : plain.headers)
        response.set(name, value);
    response.keep_alive(plain.keepAlive);
    response.body() = std::move(plain.body);
    // Has to follow the body, since it derives Content-Length from it.
    response.prepare_payload();
    return response;
}

} // namespace

// Owns the acceptor and keeps weak lists of the sessions. A session lives through the shared
// pointers in its pending handlers, so it disappears by itself once it has no operation left.
// Sessions hold the server weakly as well, and check that it is still there before calling its
// handlers.
class WebServer::Impl : public std::enable_shared_from_this<WebServer::Impl> {
public:
    class HttpSession;
    class WebSocketSession;

    // Held by every open connection, so the server can turn away the one too many.
    class ConnectionSlot {
    public:
        // Counts up once for the session that owns the slot; copying is deleted because a copy
        // would count down a second time.
        explicit ConnectionSlot(const std::shared_ptr<Impl>& server)
            : m_server(server) { ++server->m_connections; }
        ~ConnectionSlot() { release(); }
        ConnectionSlot(const ConnectionSlot&) = delete;
        ConnectionSlot& operator=(const ConnectionSlot&) = delete;

        // A closed connection gives its slot back at once, before its last handler has run.
        void release()
        {
            // The exchange empties the pointer, so a release from close() followed by one from the
            // destructor lowers the count once.
            if (auto server = std::exchange(m_server, {}).lock())
                --server->m_connections;
        }

    private:
        std::weak_ptr<Impl> m_server;
    };

    Impl(asio::io_context& context, Handlers handlers)
        : m_handlers(std::move(handlers))
        , m_acceptor(context)
        , m_retryTimer(context)
    {
    }

    void listen(const std::string& host, unsigned short port);
    void stop();
    void broadcast(const std::shared_ptr<const std::string>& message);
    bool hasWebSocketClients();
    void upgrade(tcp::socket socket, Request request);

    Handlers m_handlers;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_retryTimer;
    std::string m_urlHost;
    unsigned short m_port { 0 };
    // Tells the accept and retry handlers that are already queued to end quietly.
    bool m_stopped { false };
    std::size_t m_connections { 0 };
    // In order of arrival, which admit() relies on to find the oldest.
    std::vector<std::weak_ptr<HttpSession>> m_httpSessions;
    std::vector<std::weak_ptr<WebSocketSession>> m_sockets;

private:
    void accept();
    void admit(tcp::socket socket);
};

// One HTTP connection: requests in turn, until it closes or asks for a WebSocket.
class WebServer::Impl::HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(const std::shared_ptr<Impl>& server, tcp::socket socket)
        : m_server(server)
        , m_slot(server)
        , m_stream(std::move(socket))
    {
    }

    void run() { read(); }
    // Closing the socket makes the pending operation finish with an error, and its handler then
    // drops the last reference to the session. It may be called more than once.
    void close()
    {
        m_closed = true;
        beast::error_code ignored;
        m_stream.socket().close(ignored);
        m_slot.release();
    }
    // Whether this connection is the one to make room for a new one: it is open and none of
    // its requests has carried what the handlers take as proof that the page sent it.
    bool yieldsToNewcomers() const { return !m_closed && !m_authenticated; }

private:
    void read()
    {
        // A Beast parser handles one message, so each request gets a new one. The buffer is kept,
        // because it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(maxHeaderSize);
        m_parser->body_limit(maxRequestBodySize);
        // Waiting for the next request on a kept-alive connection takes the longer time.
        m_stream.expires_after(m_answered ? requestTimeout : firstHeadTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) { self->didReadHeader(error); });
    }

    void didReadHeader(beast::error_code headError)
    {
        // A request without a body is complete once its head is read and goes straight on. Errors
        // take the same way, so didRead() is the one place that handles them.
        if (headError || m_parser->is_done()) {
            didRead(headError);
            return;
        }
        // The head is in, so the body gets a time limit of its own.
        m_stream.expires_after(requestTimeout);
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) { self->didRead(error); });
    }

    void didRead(beast::error_code error)
    {
        auto server = m_server.lock();
        if (!server)
            return;
        // The request was not read to its end, so the connection cannot be used for another. The
        // default HttpRequest has keepAlive false, which makes write() finish the connection after
        // the answer.
        if (error == http::error::header_limit || error == http::error::body_limit) {
            HttpRequest closing;
            bool headers = error == http::error::header_limit;
            write(wireResponse(HttpResponse::text(closing, headers ? 431 : 413, "Too large\n"), 11));
            return;
        }
        // A client that closed and one that ran out of time both arrive here, and neither gets an
        // answer.
        if (error) {
            close();
            return;
        }
        auto request = plainRequest(m_parser->get());
        auto answer = server->m_handlers.respond ? server->m_handlers.respond(request) : HttpResponse::text(request, 404, "Not found\n");
        m_answered = true;
        // Once proved, it stays so: a page that has shown its token keeps its connection safe from
        // eviction even when it next asks for a style sheet without one.
        m_authenticated = m_authenticated || answer.authenticated;
        if (request.isWebSocketUpgrade && answer.acceptsWebSocket) {
            // The WebSocket stream has its own time limits, so this stream's timer is switched off
            // before the socket leaves it. The request goes along because its bytes are already
            // consumed and the handshake needs its headers. With no operation pending here, this
            // session then ends and gives back its slot.
            m_stream.expires_never();
            server->upgrade(m_stream.release_socket(), m_parser->release());
            return;
        }
        write(wireResponse(std::move(answer), request.version));
    }

    void write(Response response)
    {
        // The write only refers to the response, so the handler holds it until the last byte is
        // out.
        auto held = std::make_shared<Response>(std::move(response));
        m_stream.expires_after(requestTimeout);
        http::async_write(m_stream, *held, [self = shared_from_this(), held](beast::error_code error, std::size_t) {
            if (error) {
                self->close();
                return;
            }
            // True when the response is not kept alive; otherwise the next request is read.
            // Reading starts only after the write, so requests sent back to back are answered in
            // order.
            if (held->need_eof()) {
                self->finish();
                return;
            }
            self->read();
        });
    }

    // Closing at once while the client is still sending (a refused request's body) resets
    // the connection, and the reset can destroy our answer before the client reads it: end our
    // side, then read and drop what still comes, for a short while.
    void finish()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain: drain() does not renew it, so a slow trickle of bytes
        // cannot stretch the second.
        m_stream.expires_after(lingerTime);
        drain();
    }

    void drain()
    {
        m_stream.async_read_some(asio::buffer(m_scratch), [self = shared_from_this()](beast::error_code error, std::size_t count) {
            self->m_drained += count;
            if (error || self->m_drained > maxDrained) {
                self->close();
                return;
            }
            self->drain();
        });
    }

    std::weak_ptr<Impl> m_server;
    ConnectionSlot m_slot;
    beast::tcp_stream m_stream;
    // Capped at the two limits together, 24 KiB.
    beast::flat_buffer m_buffer { maxHeaderSize + maxRequestBodySize };
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 4096> m_scratch {};
    std::size_t m_drained { 0 };
    // Chooses the longer wait in read() once a first request has been handled.
    bool m_answered { false };
    bool m_authenticated { false };
    bool m_closed { false };
};

// One WebSocket client: broadcasts out, messages in, replies out.
class WebServer::Impl::WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    // Takes a slot of its own, so an upgraded connection still counts toward the limit after its
    // HTTP session is gone.
    WebSocketSession(const std::shared_ptr<Impl>& server, tcp::socket socket)
        : m_server(server)
        , m_slot(server)
        , m_socket(std::move(socket))
    {
    }

    void run(Request request)
    {
        // Beast's server settings limit the handshake and idle time and send pings, so a peer that
        // vanished is noticed even when there is nothing to send.
        m_socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_socket.read_message_max(WebServer::maxMessageSize);
        m_socket.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "vantory-display");
        }));
        m_socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->didAccept(error); });
    }

    // One waiting place for states: if version 1 is being written when 2 and 3 arrive, 3 replaces
    // 2 and the client gets 1 and then 3. Before the handshake is done a state is dropped, since
    // the greeting will fetch the current one.
    void send(std::shared_ptr<const std::string> message)
    {
        if (!m_open)
            return;
        if (m_writing) {
            m_pendingBroadcast = std::move(message);
            return;
        }
        write(std::move(message));
    }

    void close()
    {
        m_open = false;
        beast::error_code ignored;
        beast::get_lowest_layer(m_socket).socket().close(ignored);
    }

private:
    void didAccept(beast::error_code error)
    {
        auto server = m_server.lock();
        if (error || !server)
            return;
        // Must be set before the greeting, because send() ignores a session that is not open. The
        // greeting is sent before the first read, so the state is the first message a client gets.
        m_open = true;
        if (server->m_handlers.greeting)
            send(server->m_handlers.greeting());
        read();
    }

    void read()
    {
        m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) { self->didRead(error); });
    }

    void didRead(beast::error_code error)
    {
        auto server = m_server.lock();
        if (error || !server) {
            // Too large a message, garbage framing, a close or a lost peer: this client goes.
            close();
            return;
        }
        std::string text = beast::buffers_to_string(m_buffer.data());
        // The buffer gathers bytes across reads, so without this the next message would be
        // appended to this one.
        m_buffer.consume(m_buffer.size());
        auto reply = std::make_shared<const std::string>(server->m_handlers.message ? server->m_handlers.message(text) : std::string());
        // The message handler can stop the server, which closes this session; nothing may be
        // written after that.
        if (!m_open)
            return;
        // Replies queue up and are not merged as states are, since each answers a particular
        // message. With 256 already waiting behind the current write, one more closes the client.
        if (m_writing) {
            if (m_replies.size() >= maxQueuedReplies) {
                close();
                return;
            }
            m_replies.push_back(std::move(reply));
        } else {
            write(std::move(reply));
        }
        // The next message is read without waiting for the reply to be written.
        read();
    }

    // A WebSocket stream allows one write at a time, so callers must first see that m_writing is
    // false. The handler keeps the message alive, because the buffer only points into it.
    void write(std::shared_ptr<const std::string> message)
    {
        m_writing = true;
        m_socket.text(true);
        m_socket.async_write(asio::buffer(*message), [self = shared_from_this(), message](beast::error_code error, std::size_t) { self->didWrite(error); });
    }

    void didWrite(beast::error_code error)
    {
        m_writing = false;
        if (error) {
            close();
            return;
        }
        // Waiting replies go out before a waiting state. Each is taken from its place before
        // write() starts, so it cannot be sent twice.
        if (!m_replies.empty()) {
            auto next = std::move(m_replies.front());
            m_replies.pop_front();
            write(std::move(next));
        } else if (m_pendingBroadcast) {
            write(std::exchange(m_pendingBroadcast, nullptr));
        }
    }

    std::weak_ptr<Impl> m_server;
    ConnectionSlot m_slot;
    websocket::stream<beast::tcp_stream> m_socket;
    beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<const std::string>> m_replies;
    std::shared_ptr<const std::string> m_pendingBroadcast;
    bool m_writing { false };
    bool m_open { false };
};

// Only a numeric address is parsed, so "localhost" is refused with the same exception as an
// address that is not loopback. The acceptor calls below use the throwing forms, which is how a
// busy port reaches the caller.
void WebServer::Impl::listen(const std::string& host, unsigned short port)
{
    boost::system::error_code error;
    auto address = asio::ip::make_address(host, error);
    if (error || !address.is_loopback())
        throw std::invalid_argument("the display listens on a loopback address only, not " + host);
    tcp::endpoint endpoint { address, port };
    m_acceptor.open(endpoint.protocol());
    // Has to be set before bind(). It lets a restarted display take the same port while old
    // connections are still timing out.
    m_acceptor.set_option(asio::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    // Asked back from the socket, because with port 0 the system has just chosen one.
    m_port = m_acceptor.local_endpoint().port();
    // An IPv6 address needs brackets in a URL and in a Host header: ::1 becomes "[::1]".
    m_urlHost = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    m_stopped = false;
    accept();
}

// The flag goes up first, so handlers that were already queued do not accept again. Calling it
// twice does no harm: the second time the lists are empty and the acceptor is closed.
void WebServer::Impl::stop()
{
    m_stopped = true;
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_retryTimer.cancel();
    for (auto& weak : m_httpSessions) {
        if (auto session = weak.lock())
            session->close();
    }
    for (auto& weak : m_sockets) {
        if (auto session = weak.lock())
            session->close();
    }
    m_httpSessions.clear();
    m_sockets.clear();
}

void WebServer::Impl::accept()
{
    // The weak pointer keeps a waiting accept from holding the server alive. An aborted operation
    // means the acceptor was closed, so it is not retried.
    m_acceptor.async_accept([weak = weak_from_this()](boost::system::error_code error, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->m_stopped || error == asio::error::operation_aborted)
            return;
        if (!error) {
            self->admit(std::move(socket));
            self->accept();
            return;
        }
        // Out of descriptors, most likely: try again a little later rather than spin.
        self->m_retryTimer.expires_after(std::chrono::milliseconds(100));
        self->m_retryTimer.async_wait([weak](boost::system::error_code waitError) {
            if (auto again = weak.lock(); again && !waitError && !again->m_stopped)
                again->accept();
        });
    });
}

// Session lists are cleared of ended entries here, on the next arrival, and not when a session
// ends.
void WebServer::Impl::admit(tcp::socket socket)
{
    std::erase_if(m_httpSessions, [](const auto& weak) { return weak.expired(); });
    // Full: the oldest connection that has not shown it comes from the page goes, so that idle
    // or silent clients cannot keep the page out. The page's own connections stay, and with
    // only those the newcomer is turned away.
    if (m_connections >= WebServer::maxConnections) {
        for (auto& weak : m_httpSessions) {
            if (auto session = weak.lock(); session && session->yieldsToNewcomers()) {
                // close() returns the slot at once, which is why the second test of the count can
                // find room. WebSocket clients are not in this list and are not closed for a
                // newcomer.
                session->close();
                break;
            }
        }
    }
    if (m_connections >= WebServer::maxConnections) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    // The session must be in a shared pointer before run(), which takes one to itself for its
    // first read. That handler then keeps it alive, as the list holds it weakly.
    auto session = std::make_shared<HttpSession>(shared_from_this(), std::move(socket));
    m_httpSessions.push_back(session);
    session->run();
}

void WebServer::Impl::upgrade(tcp::socket socket, Request request)
{
    std::erase_if(m_sockets, [](const auto& weak) { return weak.expired(); });
    auto session = std::make_shared<WebSocketSession>(shared_from_this(), std::move(socket));
    m_sockets.push_back(session);
    session->run(std::move(request));
}

// All clients share the one string. Starting a write never runs its handler inside the call, so
// the list does not change during the loop.
void WebServer::Impl::broadcast(const std::shared_ptr<const std::string>& message)
{
    for (auto& weak : m_sockets) {
        if (auto session = weak.lock())
            session->send(message);
    }
}

// A client still in its handshake counts too, so the state may be built slightly before it is
// needed.
bool WebServer::Impl::hasWebSocketClients()
{
    std::erase_if(m_sockets, [](const auto& weak) { return weak.expired(); });
    return !m_sockets.empty();
}

WebServer::WebServer(asio::io_context& context, Handlers handlers)
    : m_impl(std::make_shared<Impl>(context, std::move(handlers)))
{
}

// Closing the sockets here makes the sessions' pending operations fail, which releases them as the
// context runs.
WebServer::~WebServer()
{
    m_impl->stop();
}

void WebServer::listen(const std::string& host, unsigned short port)
{
    m_impl->listen(host, port);
}

unsigned short WebServer::port() const
{
    return m_impl->m_port;
}

const std::string& WebServer::urlHost() const
{
    return m_impl->m_urlHost;
}

void WebServer::broadcast(const std::shared_ptr<const std::string>& message)
{
    m_impl->broadcast(message);
}

bool WebServer::hasWebSocketClients()
{
    return m_impl->hasWebSocketClients();
}

void WebServer::stop()
{
    m_impl->stop();
}

} // namespace desktop
