#pragma once

#include "desktop/display/HttpMessage.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace desktop {

// The display's transport: HTTP/1.1 and WebSocket on loopback, on the caller's io_context. It
// bounds what a client may send and hold (headers, bodies, messages, queued replies, open
// connections, the time a request may take to come) and leaves every decision about what is
// served to its handlers. The HTTP library lives behind this class alone.
class WebServer {
public:
    struct Handlers {
        // Every request, WebSocket handshakes included: a handshake goes on only when the
        // answer says `acceptsWebSocket`, anything else is written back as it is.
        std::function<HttpResponse(const HttpRequest&)> respond;
        // The first message a new WebSocket client gets.
        std::function<std::shared_ptr<const std::string>()> greeting;
        // A text message from a WebSocket client, and the reply it gets.
        std::function<std::string(const std::string&)> message;
    };

    static constexpr std::size_t maxMessageSize = 64 * 1024;
    static constexpr std::size_t maxConnections = 64;

    WebServer(boost::asio::io_context& context, Handlers handlers);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts accepting. Throws std::invalid_argument for a host that is not a
    // loopback address and boost::system::system_error when the port cannot be bound.
    void listen(const std::string& host, unsigned short port);
    unsigned short port() const;
    // The host as a URL writes it (an IPv6 address in brackets).
    const std::string& urlHost() const;

    // Sends the message to every open WebSocket client. A client still busy receiving an
    // earlier one gets only the newest when it is done.
    void broadcast(const std::shared_ptr<const std::string>& message);
    bool hasWebSocketClients();
    // Closes the listener and every connection.
    void stop();

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace desktop
