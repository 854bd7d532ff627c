// Asio's headers in Boost 1.74 use std::exchange without including <utility>.
#include <utility>

#include "desktop/display/Display.h"

#include "desktop/display/IconImage.h"
#include "desktop/display/RequestPolicy.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <fstream>
#include <random>
#include <set>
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

// Together with the body limit this also sets the size of a connection's read buffer.
constexpr std::size_t maxHeaderSize = 8 * 1024;
constexpr std::size_t maxRequestBodySize = 16 * 1024;
// A client that lets replies pile up without reading them is dropped.
constexpr std::size_t maxQueuedReplies = 256;
// Restarted for each read and each write. As the read also waits for the next request, an idle
// kept-alive connection ends after this time too.
constexpr auto requestTimeout = std::chrono::seconds(30);
// The one path that takes an upgrade; `refusal` turns away an upgrade elsewhere and a plain
// request here.
constexpr std::string_view socketPath = "/socket";
// This time and the byte limit below both bound the draining in HttpSession; whichever is reached
// first ends it.
constexpr auto lingerTime = std::chrono::seconds(1);
constexpr std::size_t maxDrained = 1024 * 1024;

// Four words of eight hex digits each, 32 characters in all, for 128 random bits. Digits are taken
// from the low end of a word, so one ending in 0x1a contributes "a" and then "1".
std::string randomToken()
{
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        auto value = device();
        for (int nibble = 0; nibble < 8; ++nibble, value >>= 4)
            token.push_back(digits[value & 0xf]);
    }
    return token;
}

// Judges the text alone and does not look at the disk. The extension starts at the last dot and
// ignores case, so "/a/Icon.PNG" passes, while "/a.png/b" yields ".png/b" and fails.
bool looksLikeImagePath(const std::string& text)
{
    if (text.empty() || text.front() != '/' || text.size() > RequestPolicy::maxTargetLength)
        return false;
    auto dot = text.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension;
    for (char c : text.substr(dot))
        extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return extension == ".png" || extension == ".icns" || extension == ".jpg" || extension == ".jpeg";
}

// Walks arrays and objects to any depth. Iterating an object visits its values, so a path used as
// a key is not collected; repeated paths collapse in the set.
void collectImagePaths(const nlohmann::json& json, std::set<std::string>& paths)
{
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        if (looksLikeImagePath(text))
            paths.insert(text);
    } else if (json.is_structured()) {
        for (const auto& element : json)
            collectImagePaths(element, paths);
    }
}

// Writes compact JSON on one line. Invalid UTF-8 is replaced rather than thrown on, so one odd
// file name in the state cannot stop the whole message.
std::string serialize(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Asks for one byte more than the limit to notice a file that is too large: with a limit of 10,
// reading 11 bytes means nullopt and 10 are returned. This does not depend on a size asked for
// earlier, which could have changed.
std::optional<std::string> readBounded(const std::filesystem::path& file, std::uintmax_t limit)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end of the file early sets the stream's fail bit, so the count tells what was
    // read, not the stream state. An empty file gives an empty string.
    auto count = static_cast<std::size_t>(stream.gcount());
    if (count > limit)
        return std::nullopt;
    bytes.resize(count);
    return bytes;
}

// The view points into the request and must not outlive it.
std::optional<std::string_view> header(const Request& request, http::field field)
{
    auto found = request.find(field);
    if (found == request.end())
        return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

// The base of the responses built here, so the common headers are set in one place. serveFile and
// serveIcon start from it and override the headers that differ; a caller that wants the connection
// closed turns keep_alive off afterwards.
Response plainResponse(const Request& request, http::status status, std::string text)
{
    Response response { status, request.version() };
    response.set(http::field::server, "vantory-display");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(text);
    // Derives Content-Length from the body, so it has to follow the assignment of the body.
    response.prepare_payload();
    return response;
}

}

// The display's shared state, owned by Display. Connections and posted handlers hold it weakly, so
// a handler that runs after Display is gone finds nothing to lock and returns. A connection is
// admitted as an HttpSession, whose requests pass `refusal` and then go to `respond` or, for a
// WebSocket, to `upgrade`. State travels from `stateChanged` through a posted `flush` and
// `snapshot` to the open sockets; commands come back through `handleMessage`. There are no locks,
// so calls must not run at the same time as the io_context's handlers.
class Display::Impl : public std::enable_shared_from_this<Display::Impl> {
public:
    class HttpSession;
    class WebSocketSession;

    // Held by every open connection, so the display can turn away the one too many.
    class ConnectionSlot {
    public:
        // Counts from construction to destruction. During an upgrade the HTTP session and the new
        // WebSocket session each hold a slot until the former is released, so one client briefly
        // counts twice.
        explicit ConnectionSlot(const std::shared_ptr<Impl>& display) : m_display(display) { ++display->m_connections; }
        ~ConnectionSlot()
        {
            if (auto display = m_display.lock())
                --display->m_connections;
        }
        // A copy would count down a second time without having counted up.
        ConnectionSlot(const ConnectionSlot&) = delete;
        ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    private:
        std::weak_ptr<Impl> m_display;
    };

    // Both members come from the same state, so the icons that may be asked for match the state
    // last built. The message is shared, so sending it to many sockets does not copy the text.
    struct Snapshot {
        std::shared_ptr<const std::string> message;
        std::set<std::string> imageFiles;
    };

    Impl(asio::io_context& context, Options options, StateProvider stateProvider, CommandHandler commandHandler)
        : m_context(context)
        , m_options(std::move(options))
        , m_stateProvider(std::move(stateProvider))
        , m_commandHandler(std::move(commandHandler))
        , m_acceptor(context)
        , m_retryTimer(context)
    {
    }

    void start();
    void stop();
    std::string address() const { return "http://" + m_urlHost + ":" + std::to_string(m_port) + "/?token=" + m_token; }
    unsigned short port() const { return m_port; }
    const std::string& token() const { return m_token; }

    // Calls made before the posted flush runs collapse into one: ten changes in one handler lead
    // to a single new state. Posting also means the state provider does not run inside the caller.
    void stateChanged()
    {
        m_dirty = true;
        if (m_flushPosted || m_stopped)
            return;
        m_flushPosted = true;
        asio::post(m_context, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->flush();
        });
    }

    const Snapshot& snapshot()
    {
        // The state is rebuilt only after a change. The flag is cleared last, so if the provider
        // throws, the old snapshot stays and the next call tries again.
        if (m_dirty) {
            auto state = m_stateProvider ? m_stateProvider() : nlohmann::json::object();
            Snapshot fresh;
            // Has to precede the next line, which moves the state into the message.
            collectImagePaths(state, fresh.imageFiles);
            fresh.message = std::make_shared<const std::string>(serialize({ { "type", "state" }, { "state", std::move(state) } }));
            m_snapshot = std::move(fresh);
            m_dirty = false;
        }
        return m_snapshot;
    }

    // Why a request is turned away, or nullopt when it may go on.
    std::optional<Response> refusal(const Request& request, bool upgrade) const;
    Response respond(const Request& request);
    std::string handleMessage(const std::string& text);
    void upgrade(tcp::socket socket, Request request);

private:
    void accept();
    void admit(tcp::socket socket);
    void flush();
    Response serveFile(const Request& request, const std::filesystem::path& file, bool setsCookie);
    Response serveIcon(const Request& request);

    asio::io_context& m_context;
    Options m_options;
    StateProvider m_stateProvider;
    CommandHandler m_commandHandler;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_retryTimer;
    // Empty until `start`, because the policy needs the port actually bound and the token. The
    // request handlers dereference it without a check.
    std::optional<RequestPolicy> m_policy;
    std::string m_urlHost;
    std::string m_token;
    unsigned short m_port { 0 };
    Snapshot m_snapshot;
    // Starts true so that the first use builds a state even if stateChanged was never called.
    bool m_dirty { true };
    bool m_flushPosted { false };
    bool m_stopped { false };
    std::size_t m_connections { 0 };
    // Weak, because sessions keep themselves alive through their pending operations. The lists
    // exist so that `stop` and `flush` can reach them; expired entries are swept out as new
    // sessions arrive.
    std::vector<std::weak_ptr<HttpSession>> m_httpSessions;
    std::vector<std::weak_ptr<WebSocketSession>> m_sockets;
};

// One HTTP connection: requests in turn, until it closes or asks for a WebSocket.
class Display::Impl::HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(const std::shared_ptr<Impl>& display, tcp::socket socket)
        : m_display(display)
        , m_slot(display)
        , m_stream(std::move(socket))
    {
    }

    void run() { read(); }
    // Pending operations on the socket then complete with an error, and once their handlers have
    // let go the session is freed.
    void close()
    {
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

private:
    void read()
    {
        // A parser handles one message only, so each request gets a new one, with its limits set
        // before the read. The buffer stays, since it may already hold the start of the next
        // request.
        m_parser.emplace();
        m_parser->header_limit(maxHeaderSize);
        m_parser->body_limit(maxRequestBodySize);
        m_stream.expires_after(requestTimeout);
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) { self->didRead(error); });
    }

    void didRead(beast::error_code error)
    {
        auto display = m_display.lock();
        if (!display)
            return;
        // Must come before the general error case, which closes without a word. No complete
        // request exists here, so the answer is built from a blank one that does not keep the
        // connection alive.
        if (error == http::error::header_limit || error == http::error::body_limit) {
            Request request;
            request.keep_alive(false);
            write(plainResponse(request, error == http::error::header_limit ? http::status::request_header_fields_too_large : http::status::payload_too_large, "Too large\n"));
            return;
        }
        if (error) {
            close();
            return;
        }
        const auto& request = m_parser->get();
        bool upgrade = websocket::is_upgrade(request);
        // Runs before both the upgrade and `respond`, so neither sees a request that the policy
        // has turned down.
        if (auto refused = display->refusal(request, upgrade)) {
            refused->keep_alive(false);
            write(std::move(*refused));
            return;
        }
        if (upgrade) {
            // The deadline is switched off before the socket is handed over; the WebSocket session
            // sets timeouts of its own. No operation is started here afterwards, so this session
            // ends with the handler.
            m_stream.expires_never();
            display->upgrade(m_stream.release_socket(), m_parser->release());
            return;
        }
        write(display->respond(request));
    }

    void write(Response response)
    {
        // The response must stay in place until the asynchronous write is done, so the handler
        // shares ownership of it.
        auto held = std::make_shared<Response>(std::move(response));
        m_stream.expires_after(requestTimeout);
        http::async_write(m_stream, *held, [self = shared_from_this(), held](beast::error_code error, std::size_t) {
            if (error) {
                self->close();
                return;
            }
            // True when the response does not keep the connection alive. Otherwise the next read
            // starts only now, so requests are answered one at a time and in order.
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
        // Set once here and not renewed by `drain`, so the one second covers the whole wait,
        // however slowly the client sends.
        m_stream.expires_after(lingerTime);
        drain();
    }

    void drain()
    {
        // The bytes are counted and overwritten, never looked at. The client closing its side and
        // the deadline passing both arrive as an error and end the loop.
        m_stream.async_read_some(asio::buffer(m_scratch), [self = shared_from_this()](beast::error_code error, std::size_t count) {
            self->m_drained += count;
            if (error || self->m_drained > maxDrained) {
                self->close();
                return;
            }
            self->drain();
        });
    }

    std::weak_ptr<Impl> m_display;
    ConnectionSlot m_slot;
    beast::tcp_stream m_stream;
    // Large enough for the largest header and body together: 8 KB + 16 KB = 24 KB.
    beast::flat_buffer m_buffer { maxHeaderSize + maxRequestBodySize };
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 4096> m_scratch {};
    std::size_t m_drained { 0 };
};

// One WebSocket client: states out, commands in, replies out.
class Display::Impl::WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(const std::shared_ptr<Impl>& display, tcp::socket socket)
        : m_display(display)
        , m_slot(display)
        , m_socket(std::move(socket))
    {
    }

    void run(Request request)
    {
        m_socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A larger message fails the read, and `didRead` then drops the client.
        m_socket.read_message_max(Display::maxCommandSize);
        m_socket.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "vantory-display");
        }));
        m_socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->didAccept(error); });
    }

    // Only one write may run at a time, so a state that arrives during a write waits, and a newer
    // one replaces it. If three arrive meanwhile, only the third is sent. Before the handshake is
    // done nothing is kept, as `didAccept` sends the current state itself.
    void sendState(std::shared_ptr<const std::string> message)
    {
        if (!m_open)
            return;
        if (m_writing) {
            m_pendingState = std::move(message);
            return;
        }
        write(std::move(message));
    }

    // Clears m_open first so that no further state or reply is started. The TCP socket is closed
    // directly, without a WebSocket closing handshake.
    void close()
    {
        m_open = false;
        beast::error_code ignored;
        beast::get_lowest_layer(m_socket).socket().close(ignored);
    }

private:
    void didAccept(beast::error_code error)
    {
        auto display = m_display.lock();
        if (error || !display)
            return;
        // Must be set before sendState, which ignores a session that is not open. The state starts
        // before the first read, so a client receives it ahead of any reply.
        m_open = true;
        sendState(display->snapshot().message);
        read();
    }

    void read()
    {
        m_socket.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) { self->didRead(error); });
    }

    void didRead(beast::error_code error)
    {
        auto display = m_display.lock();
        if (error || !display) {
            // Too large a message, garbage framing, a close or a lost peer: this client goes.
            close();
            return;
        }
        std::string text = beast::buffers_to_string(m_buffer.data());
        // The next read appends to the buffer, so the old message has to be removed once it is
        // copied out.
        m_buffer.consume(m_buffer.size());
        auto reply = std::make_shared<const std::string>(display->handleMessage(text));
        // The command handler has run in between and may have closed this session, for instance by
        // stopping the display.
        if (!m_open)
            return;
        if (m_writing) {
            if (m_replies.size() >= maxQueuedReplies) {
                close();
                return;
            }
            m_replies.push_back(std::move(reply));
        } else {
            write(std::move(reply));
        }
        // The next command is read only after this one's reply has been started or queued, so
        // replies keep the order of the commands.
        read();
    }

    // Call it only while no other write is running. The handler holds the message because
    // async_write refers to its bytes without copying them.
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
        // Replies go before a waiting state. The state can wait because it is complete in itself
        // and always the newest one; a reply cannot be replaced by another.
        if (!m_replies.empty()) {
            auto next = std::move(m_replies.front());
            m_replies.pop_front();
            write(std::move(next));
        } else if (m_pendingState) {
            // Leaves m_pendingState null, so the same state is not sent again after the next
            // write.
            write(std::exchange(m_pendingState, nullptr));
        }
    }

    std::weak_ptr<Impl> m_display;
    ConnectionSlot m_slot;
    websocket::stream<beast::tcp_stream> m_socket;
    beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<const std::string>> m_replies;
    std::shared_ptr<const std::string> m_pendingState;
    bool m_writing { false };
    bool m_open { false };
};

void Display::Impl::start()
{
    boost::system::error_code error;
    auto address = asio::ip::make_address(m_options.host, error);
    if (error || !address.is_loopback())
        throw std::invalid_argument("the display listens on a loopback address only, not " + m_options.host);
    tcp::endpoint endpoint { address, m_options.port };
    m_acceptor.open(endpoint.protocol());
    // Lets a restarted display bind its port while old connections on it are still in TIME_WAIT.
    m_acceptor.set_option(asio::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    // With port 0 the system picks one, so the real number is read back after binding. The policy
    // and the address both need it.
    m_port = m_acceptor.local_endpoint().port();
    m_token = m_options.token.empty() ? randomToken() : m_options.token;
    // An IPv6 address needs brackets in a URL to separate it from the port: ::1 becomes [::1].
    m_urlHost = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    m_policy.emplace(m_urlHost, m_port, m_token);
    m_stopped = false;
    accept();
}

// The flag is set first so that handlers still queued see it and do not accept or flush again. The
// sessions have to be closed explicitly, since their own pending operations would otherwise keep
// them alive.
void Display::Impl::stop()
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

void Display::Impl::accept()
{
    m_acceptor.async_accept([weak = weak_from_this()](boost::system::error_code error, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->m_stopped || error == asio::error::operation_aborted)
            return;
        if (!error) {
            self->admit(std::move(socket));
            // One accept is outstanding at a time, so it has to be started again after each
            // connection, even one that `admit` turned away.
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

void Display::Impl::admit(tcp::socket socket)
{
    // Over the limit the socket is closed without an HTTP answer.
    if (m_connections >= Display::maxConnections) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    std::erase_if(m_httpSessions, [](const auto& weak) { return weak.expired(); });
    auto session = std::make_shared<HttpSession>(shared_from_this(), std::move(socket));
    m_httpSessions.push_back(session);
    // `run` starts an operation that owns the session; the list holds only a weak pointer, so
    // without it the session would be freed on return.
    session->run();
}

void Display::Impl::upgrade(tcp::socket socket, Request request)
{
    std::erase_if(m_sockets, [](const auto& weak) { return weak.expired(); });
    auto session = std::make_shared<WebSocketSession>(shared_from_this(), std::move(socket));
    m_sockets.push_back(session);
    session->run(std::move(request));
}

void Display::Impl::flush()
{
    // Cleared before the state is built, so a change reported from here on posts another flush.
    m_flushPosted = false;
    if (m_stopped)
        return;
    std::erase_if(m_sockets, [](const auto& weak) { return weak.expired(); });
    // With no page to send it to, the state is not built: it reads every bundle of the root,
    // and the next page to connect (or ask for an icon) builds it then.
    if (m_sockets.empty())
        return;
    auto message = snapshot().message;
    for (auto& weak : m_sockets) {
        if (auto session = weak.lock())
            session->sendState(message);
    }
}

// Host, origin and token are checked first and fail with the same 403, so the answer does not tell
// which one was wrong. Method and path are looked at only for a request that passed them.
std::optional<Response> Display::Impl::refusal(const Request& request, bool upgrade) const
{
    auto forbidden = [&] { return plainResponse(request, http::status::forbidden, "Forbidden\n"); };
    auto host = header(request, http::field::host);
    if (!host || !m_policy->hostAllowed(*host))
        return forbidden();
    auto origin = header(request, http::field::origin);
    // An upgrade must carry an Origin header; for an ordinary request the policy decides what a
    // missing one means.
    if ((upgrade && !origin) || !m_policy->originAllowed(origin))
        return forbidden();
    std::string_view target(request.target().data(), request.target().size());
    if (!m_policy->tokenPresented(target, header(request, http::field::cookie)))
        return forbidden();
    if (request.method() != http::verb::get)
        return plainResponse(request, http::status::method_not_allowed, "Only GET\n");
    auto path = RequestPolicy::path(target);
    if (!path)
        return plainResponse(request, http::status::bad_request, "Bad target\n");
    // Refuses both mismatches: an upgrade on another path gets 404, and a plain GET of the socket
    // path gets 426.
    if (upgrade != (*path == socketPath))
        return plainResponse(request, upgrade ? http::status::not_found : http::status::upgrade_required, upgrade ? "Not found\n" : "WebSocket only\n");
    return std::nullopt;
}

Response Display::Impl::respond(const Request& request)
{
    std::string_view target(request.target().data(), request.target().size());
    // Dereferenced without a check because `refusal` has already turned away a target without a
    // valid path. Call this only for requests that got past it.
    auto path = *RequestPolicy::path(target);
    if (path == "/" || path == "/index.html") {
        // Only the start page sets the cookie. It is opened with the token in its address, and the
        // cookie then carries the token for the files the page loads by plain paths.
        if (auto file = RequestPolicy::resolveAsset(m_options.assetsDir, "/index.html"))
            return serveFile(request, *file, true);
    } else if (path == "/icon") {
        return serveIcon(request);
    } else if (auto file = RequestPolicy::resolveAsset(m_options.assetsDir, path)) {
        return serveFile(request, *file, false);
    }
    return plainResponse(request, http::status::not_found, "Not found\n");
}

Response Display::Impl::serveFile(const Request& request, const std::filesystem::path& file, bool setsCookie)
{
    auto type = RequestPolicy::contentType(file);
    // A file whose type is not known is not even opened and gets the same 404 as a missing or
    // oversized one.
    auto bytes = type ? readBounded(file, RequestPolicy::maxAssetSize) : std::nullopt;
    if (!bytes)
        return plainResponse(request, http::status::not_found, "Not found\n");
    auto response = plainResponse(request, http::status::ok, std::move(*bytes));
    response.set(http::field::content_type, *type);
    if (setsCookie)
        response.set(http::field::set_cookie, m_policy->cookieHeader());
    if (file.extension() == ".html") {
        auto origins = "ws://" + m_urlHost + ":" + std::to_string(m_port) + " ws://localhost:" + std::to_string(m_port);
        response.set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; connect-src 'self' " + origins + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    }
    response.prepare_payload();
    return response;
}

// Each step runs only if the one before gave a value, so a missing parameter, a path that does not
// resolve, an oversized file and an unusable image all end in the same 404.
Response Display::Impl::serveIcon(const Request& request)
{
    std::string_view target(request.target().data(), request.target().size());
    auto path = RequestPolicy::queryParameter(target, "path");
    // Calling `snapshot` may build the state here, when it has changed and no page was connected
    // to receive it.
    auto file = path ? RequestPolicy::resolveIcon(m_options.root, snapshot().imageFiles, *path) : std::nullopt;
    auto bytes = file ? readBounded(*file, RequestPolicy::maxIconSize) : std::nullopt;
    auto image = bytes ? IconImage::fromFile(*bytes) : std::nullopt;
    if (!image)
        return plainResponse(request, http::status::not_found, "Not found\n");
    auto response = plainResponse(request, http::status::ok, std::move(image->bytes));
    response.set(http::field::content_type, image->contentType);
    // Replaces the "no-store" set by plainResponse: the browser may reuse an icon for 300 seconds,
    // so a changed icon can take five minutes to show.
    response.set(http::field::cache_control, "private, max-age=300");
    response.prepare_payload();
    return response;
}

// Bad input yields a reply with an "error" rather than a closed connection. {"id": 7, "command":
// {...}} is answered with type "reply", id 7 and either a "result" or an "error".
std::string Display::Impl::handleMessage(const std::string& text)
{
    // With exceptions turned off, text that does not parse gives a discarded value, tested below.
    auto message = nlohmann::json::parse(text, nullptr, false);
    nlohmann::json reply { { "type", "reply" }, { "id", nullptr } };
    if (message.is_discarded() || !message.is_object()) {
        reply["error"] = "a message is a JSON object";
        return serialize(reply);
    }
    // The id is echoed so that the client can match the reply to its command. Other types, such as
    // a fraction or an object, leave it null.
    if (auto id = message.find("id"); id != message.end() && (id->is_number_integer() || id->is_string()))
        reply["id"] = *id;
    auto command = message.find("command");
    if (command == message.end() || !command->is_object()) {
        reply["error"] = "the message has no command object";
        return serialize(reply);
    }
    if (!m_commandHandler) {
        reply["error"] = "this display takes no commands";
        return serialize(reply);
    }
    try {
        // The right side is evaluated before the "result" entry is created, so a handler that
        // throws leaves a reply with just the error.
        reply["result"] = m_commandHandler(*command);
    } catch (const std::exception& error) {
        reply["error"] = error.what();
    }
    return serialize(reply);
}

Display::Display(asio::io_context& context, Options options, StateProvider stateProvider, CommandHandler commandHandler)
    : m_impl(std::make_shared<Impl>(context, std::move(options), std::move(stateProvider), std::move(commandHandler)))
{
}

Display::~Display()
{
    // Releasing m_impl alone would leave the connections open, as their sessions own themselves
    // through pending operations.
    m_impl->stop();
}

void Display::start()
{
    m_impl->start();
}

std::string Display::address() const
{
    return m_impl->address();
}

unsigned short Display::port() const
{
    return m_impl->port();
}

const std::string& Display::token() const
{
    return m_impl->token();
}

void Display::stateChanged()
{
    m_impl->stateChanged();
}

} // namespace desktop
