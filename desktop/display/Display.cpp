// Asio's headers in Boost 1.74 use std::exchange without including <utility>.
#include <utility>

#include "desktop/display/Display.h"

#include "base/RandomToken.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "desktop/display/IconImage.h"
#include "desktop/display/RequestPolicy.h"
#include "platform/foundation/ImageFile.h"
#include "protocol/ViewSchemaJson.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <set>
#include <stdexcept>

namespace desktop {

namespace asio = boost::asio;

namespace {

// These three paths need the token in the query, as refusal() checks; the page's own files and the
// schema script do not.
constexpr std::string_view socketPath = "/socket";
constexpr std::string_view iconPath = "/icon";
constexpr std::string_view sessionPath = "/session";
// The view-tree declaration for the page: the kinds, property names and raw values it reads.
constexpr std::string_view schemaPath = "/schema.js";

// Called from start() when the options carry no token. The throw leaves start() before the policy
// is made.
std::string randomToken()
{
    // From the kernel's random source; without one the display does not start.
    auto token = base::randomToken();
    if (!token)
        throw std::runtime_error(token.error().message);
    return *token;
}

// A cheap test on the text alone that touches no file, so a string that passes may still name
// nothing; resolveIcon() does the real checks later. For "/Applications/Mail.app/Icon.ICNS" the
// last dot gives ".icns" once lowercased, and it passes, while "/a.png/readme" gives ".png/readme"
// and fails.
bool looksLikeImagePath(const std::string& text)
{
    if (text.empty() || text.front() != '/' || text.size() > RequestPolicy::maxTargetLength)
        return false;
    auto dot = text.rfind('.');
    if (dot == std::string::npos)
        return false;
    auto extension = base::asciiLowercase(text.substr(dot));
    return extension == ".png" || extension == ".icns" || extension == ".jpg" || extension == ".jpeg";
}

// Walks the whole state to any depth. Iterating a JSON object yields its values, so keys are not
// looked at, and the set folds repeated paths into one. The result is the list of files that
// serveIcon() may open, so an icon has to appear in the state as a plain string of its own.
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

std::string serialize(const nlohmann::json& json)
{
    // Compact output with non-ASCII text kept as it is. Invalid UTF-8, which a file name can
    // contain, becomes the replacement character; the default handler would throw instead, and a
    // WebSocket text message must be valid UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Like HttpResponse::text(), but the connection ends after the answer even if the client asked to
// keep it. The session then drains what is still arriving before it closes.
HttpResponse refused(const HttpRequest& request, int status, std::string text)
{
    auto response = HttpResponse::text(request, status, std::move(text));
    response.keepAlive = false;
    return response;
}

} // namespace

class Display::Impl : public std::enable_shared_from_this<Display::Impl> {
public:
    // The serialized state and the image paths found in that same state, replaced together so that
    // the icon list matches the message built with it. The message is shared and const, so many
    // clients can be sent one copy.
    struct Snapshot {
        std::shared_ptr<const std::string> message;
        std::set<std::string> imageFiles;
    };

    Impl(asio::io_context& context, Options options, StateProvider stateProvider, CommandHandler commandHandler)
        : m_context(context)
        , m_options(std::move(options))
        , m_stateProvider(std::move(stateProvider))
        , m_commandHandler(std::move(commandHandler))
    {
    }

    void start();
    void stop();
    // Needs a started display: it reads m_server without a check, unlike port(), which gives 0
    // before start().
    std::string address() const { return "http://" + m_server->urlHost() + ":" + std::to_string(port()) + "/?token=" + m_token; }
    unsigned short port() const { return m_server ? m_server->port() : 0; }
    const std::string& token() const { return m_token; }

    // Marks the snapshot stale at once but builds nothing here. Three calls in one turn of the
    // loop post one flush, which sends one state. The stale mark is set before the early return,
    // so a change made while a flush is waiting, or after stop(), still reaches the next
    // snapshot().
    void stateChanged()
    {
        m_dirty = true;
        if (m_flushPosted || m_stopped)
            return;
        m_flushPosted = true;
        // The weak pointer lets the display be destroyed while the flush is still queued; the
        // handler then does nothing.
        asio::post(m_context, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->flush();
        });
    }

private:
    const Snapshot& snapshot();
    void flush();
    // Why a request is turned away, or nullopt when it may go on.
    std::optional<HttpResponse> refusal(const HttpRequest& request, const std::string& path) const;
    HttpResponse respond(const HttpRequest& request);
    HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file);
    HttpResponse serveIcon(const HttpRequest& request);
    std::string handleMessage(const std::string& text);

    // Held by reference, so the context must outlive the display.
    asio::io_context& m_context;
    Options m_options;
    StateProvider m_stateProvider;
    CommandHandler m_commandHandler;
    std::unique_ptr<WebServer> m_server;
    // Empty until start(), because it needs the port that was really bound. The request handlers
    // use it without a check and can run only once the server listens.
    std::optional<RequestPolicy> m_policy;
    std::string m_token;
    Snapshot m_snapshot;
    // True from the beginning, so the first snapshot() builds the state.
    bool m_dirty { true };
    bool m_flushPosted { false };
    bool m_stopped { false };
};

// The order matters: listening settles the port, which may have been given as 0, and the policy
// then compares Host and Origin with that port. The accept begun by listen() completes on a later
// turn of the context, after the token and policy are in place.
void Display::Impl::start()
{
    // The display owns the server and the server owns these handlers, so a shared pointer in them
    // would form a cycle that is never freed.
    std::weak_ptr<Impl> weak = weak_from_this();
    WebServer::Handlers handlers;
    handlers.respond = [weak](const HttpRequest& request) {
        auto self = weak.lock();
        if (!self)
            return refused(request, 503, "Stopping\n");
        auto response = self->respond(request);
        // Whoever holds the token is the page: its connections are kept when others wait.
        response.authenticated = self->m_policy->tokenPresented(request.target);
        return response;
    };
    handlers.greeting = [weak]() -> std::shared_ptr<const std::string> {
        auto self = weak.lock();
        return self ? self->snapshot().message : nullptr;
    };
    handlers.message = [weak](const std::string& text) {
        auto self = weak.lock();
        return self ? self->handleMessage(text) : std::string();
    };
    // Assigning here destroys a server left from an earlier start(), which closes its port before
    // the new one binds.
    m_server = std::make_unique<WebServer>(m_context, std::move(handlers));
    m_server->listen(m_options.host, m_options.port);
    m_token = m_options.token.empty() ? randomToken() : m_options.token;
    m_policy.emplace(m_server->urlHost(), m_server->port(), m_token);
    m_stopped = false;
}

void Display::Impl::stop()
{
    m_stopped = true;
    if (m_server)
        m_server->stop();
}

// Returns the cached state, rebuilding it first when it is stale. The new snapshot is completed in
// a local and moved in at the end, so if the state provider throws, the old one stays whole and is
// still marked stale. The reference is good until the next rebuild.
const Display::Impl::Snapshot& Display::Impl::snapshot()
{
    if (m_dirty) {
        auto state = m_stateProvider ? m_stateProvider() : nlohmann::json::object();
        Snapshot fresh;
        // Must come before the next statement, which moves the state into the message and leaves
        // nothing to search.
        collectImagePaths(state, fresh.imageFiles);
        fresh.message = std::make_shared<const std::string>(serialize({ { "type", "state" }, { "state", std::move(state) } }));
        m_snapshot = std::move(fresh);
        m_dirty = false;
    }
    return m_snapshot;
}

void Display::Impl::flush()
{
    // Cleared before anything else so that a change arriving from here on can post a new flush.
    m_flushPosted = false;
    // With no page to send it to, the state is not built: it reads every bundle of the root,
    // and the next page to connect (or ask for an icon) builds it then.
    if (m_stopped || !m_server || !m_server->hasWebSocketClients())
        return;
    m_server->broadcast(snapshot().message);
}

// The checks run from the sender to the request: Host, Origin and token answer 403 first, so a
// stranger learns nothing about methods or paths from a 405, 404 or 426. The path is the decoded
// one, or empty when the target was malformed; an empty path matches none of the constants.
std::optional<HttpResponse> Display::Impl::refusal(const HttpRequest& request, const std::string& path) const
{
    auto forbidden = [&] { return refused(request, 403, "Forbidden\n"); };
    // One Host and at most one Origin: with two, a check of either copy would be a check of
    // the wrong one for some reader.
    if (request.hosts.size() != 1 || !m_policy->hostAllowed(request.hosts.front()))
        return forbidden();
    if (request.origins.size() > 1)
        return forbidden();
    auto origin = request.origins.empty() ? std::nullopt : std::optional<std::string_view>(request.origins.front());
    // originAllowed() accepts a missing Origin, which suits a plain page load, so the stricter
    // rule for a WebSocket handshake has to be applied here.
    if ((request.isWebSocketUpgrade && !origin) || !m_policy->originAllowed(origin))
        return forbidden();
    bool needsToken = path == socketPath || path == iconPath || path == sessionPath;
    if (needsToken && !m_policy->tokenPresented(request.target))
        return forbidden();
    if (!request.isGet)
        return refused(request, 405, "Only GET\n");
    // An upgrade belongs to the socket path and to no other. An upgrade on "/icon" gets 404, and a
    // plain GET of "/socket" gets 426.
    if (request.isWebSocketUpgrade != (path == socketPath))
        return request.isWebSocketUpgrade ? refused(request, 404, "Not found\n") : refused(request, 426, "WebSocket only\n");
    return std::nullopt;
}

HttpResponse Display::Impl::respond(const HttpRequest& request)
{
    // A target that fails to decode still goes through refusal() before it is answered 400, so the
    // Host and Origin rules come first for it too.
    auto decoded = RequestPolicy::path(request.target);
    if (auto refusedRequest = refusal(request, decoded.value_or(std::string())))
        return std::move(*refusedRequest);
    if (!decoded)
        return refused(request, 400, "Bad target\n");
    const auto& path = *decoded;
    if (request.isWebSocketUpgrade) {
        // No body or status is needed: the session sees the flag and hands the connection over to
        // a WebSocket session, which writes the handshake answer.
        HttpResponse accepted;
        accepted.acceptsWebSocket = true;
        return accepted;
    }
    // The bare "/" needs its own case because resolveAsset() refuses a path without a file name.
    if (path == "/" || path == "/index.html") {
        if (auto file = RequestPolicy::resolveAsset(m_options.assetsDir, "/index.html"))
            return serveFile(request, *file);
    } else if (path == iconPath) {
        return serveIcon(request);
    } else if (path == schemaPath) {
        // Built on the first request and reused for the life of the process.
        static const std::string script = "const VANTORY_SCHEMA = " + protocol::viewSchemaJson().dump() + ";\n";
        auto response = HttpResponse::text(request, 200, script);
        response.contentType = "text/javascript; charset=utf-8";
        return response;
    } else if (path == sessionPath) {
        // Getting this far already proves the token, since refusal() turned the others away, so a
        // 200 tells the page that its token still holds.
        auto response = HttpResponse::text(request, 200, serialize({ { "root", m_options.root } }));
        response.contentType = "application/json";
        return response;
    } else if (auto file = RequestPolicy::resolveAsset(m_options.assetsDir, path)) {
        return serveFile(request, *file);
    }
    return HttpResponse::text(request, 404, "Not found\n");
}

// The type is looked up first, so a file of a kind that is not served is never read. The size
// bound is passed again because the file can change between resolveAsset() and this read.
HttpResponse Display::Impl::serveFile(const HttpRequest& request, const std::filesystem::path& file)
{
    auto type = RequestPolicy::contentType(file);
    auto bytes = type ? base::readRegularFile<std::string>(file.string(), static_cast<std::size_t>(RequestPolicy::maxAssetSize)) : base::Result<std::string>(base::Error::make("no type"));
    if (!bytes)
        return HttpResponse::text(request, 404, "Not found\n");
    auto response = HttpResponse::text(request, 200, std::move(*bytes));
    response.contentType = *type;
    if (file.extension() == ".html") {
        auto port = std::to_string(this->port());
        auto origins = "ws://" + m_server->urlHost() + ":" + port + " ws://localhost:" + port;
        response.headers.emplace_back("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; connect-src 'self' " + origins + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    }
    return response;
}

// Each step runs only if the one before it gave a value, and any failure ends in the same 404, so
// the answer does not tell a missing file from one that may not be read. Calling snapshot() here
// refreshes a stale state, so the path is checked against the current one.
HttpResponse Display::Impl::serveIcon(const HttpRequest& request)
{
    auto path = RequestPolicy::queryParameter(request.target, "path");
    auto file = path ? RequestPolicy::resolveIcon(m_options.root, snapshot().imageFiles, *path) : std::nullopt;
    // Sized by the file, not by the bound: an icon may be a photograph.
    auto bytes = file ? platform::ImageFile::readRegularFile(file->string(), RequestPolicy::maxIconSize) : platform::Result<platform::Data>(platform::Error::make("no icon"));
    auto image = bytes ? IconImage::fromFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) : std::nullopt;
    if (!image)
        return HttpResponse::text(request, 404, "Not found\n");
    auto response = HttpResponse::text(request, 200, std::move(image->bytes));
    response.contentType = image->contentType;
    // Replaces the no-store that wireResponse() sets on its answers, so the browser may reuse an
    // icon for five minutes.
    response.headers.emplace_back("Cache-Control", "private, max-age=300");
    return response;
}

// Turns one client message into one reply, whatever the text holds. Malformed input becomes an
// error reply and does not close the connection.
std::string Display::Impl::handleMessage(const std::string& text)
{
    // With exceptions turned off, a syntax error gives a discarded value, which is tested below.
    auto message = nlohmann::json::parse(text, nullptr, false);
    nlohmann::json reply { { "type", "reply" }, { "id", nullptr } };
    if (message.is_discarded() || !message.is_object()) {
        reply["error"] = "a message is a JSON object";
        return serialize(reply);
    }
    // Only an integer or a string is echoed. An id of 1.5 or an object leaves null in the reply.
    if (auto id = message.find("id"); id != message.end() && (id->is_number_integer() || id->is_string()))
        reply["id"] = *id;
    // Only a ping of true counts; with {"ping":false} the message goes on and needs a command like
    // any other.
    if (auto ping = message.find("ping"); ping != message.end() && ping->is_boolean() && ping->get<bool>())
        return serialize({ { "type", "pong" }, { "id", reply["id"] } });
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
        // The right side is evaluated before the member is created, so a handler that throws
        // leaves a reply with "error" and no "result". Without the catch the exception would pass
        // out through the context's run loop.
        reply["result"] = m_commandHandler(*command);
    } catch (const std::exception& error) {
        reply["error"] = error.what();
    }
    return serialize(reply);
}

// The implementation must be owned by a shared pointer, since start() and stateChanged() take weak
// pointers to it. Nothing is opened until start().
Display::Display(asio::io_context& context, Options options, StateProvider stateProvider, CommandHandler commandHandler)
    : m_impl(std::make_shared<Impl>(context, std::move(options), std::move(stateProvider), std::move(commandHandler)))
{
}

// Closes the sockets explicitly; handlers still queued on the context find their weak pointers
// expired.
Display::~Display()
{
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

// Empty before start() when the options gave no token.
const std::string& Display::token() const
{
    return m_impl->token();
}

void Display::stateChanged()
{
    m_impl->stateChanged();
}

} // namespace desktop
