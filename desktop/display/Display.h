#pragma once

#include "desktop/display/WebServer.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace desktop {

// The system's display: a web page on loopback that draws the Touch Bar, the Control Strip, a
// dock and the waiting alerts, and sends what the person does back as commands. HTTP and
// WebSocket on the caller's io_context; nothing of it runs on another thread, and an idle
// display waits on its sockets only.
//
// Every request must name our address in one Host header and, when present, one Origin header;
// the rest get 403. The page's own files (from assetsDir only) are served to any such request;
// whatever shows or changes the desktop (the WebSocket, icons, the session check) also needs the
// per-start token in its query. No cookie is set: a browser sends cookies to every port of a
// host. Application icons come only from files that the current state refers to under root.
// A WebSocket client gets the state as
// {"type":"state","state":...} on connect and after every change, and sends
// {"id":N,"command":{...}}; each command goes to the command handler, whose answer comes back
// as {"type":"reply","id":N,"result":...} (or "error" when the handler threw). {"id":N,"ping":true}
// is answered {"type":"pong","id":N} by the display itself, so that a page can tell a desktop
// that has gone still.
class Display {
public:
    struct Options {
        // A loopback address: 127.0.0.1 (or another 127.x address) or ::1.
        std::string host = "127.0.0.1";
        // 0 picks a free port.
        unsigned short port = 0;
        // Empty makes a random one at start.
        std::string token;
        std::string assetsDir;
        // The simulated root; icons are served from under it only, none when empty.
        std::string root;
    };
    using StateProvider = std::function<nlohmann::json()>;
    using CommandHandler = std::function<nlohmann::json(const nlohmann::json& command)>;

    static constexpr std::size_t maxCommandSize = WebServer::maxMessageSize;
    static constexpr std::size_t maxConnections = WebServer::maxConnections;

    Display(boost::asio::io_context& context, Options options, StateProvider stateProvider, CommandHandler commandHandler);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Binds and starts accepting. Throws std::invalid_argument for a host that is not a
    // loopback address and boost::system::system_error when the port cannot be bound.
    void start();
    // http://HOST:PORT/?token=TOKEN, once started.
    std::string address() const;
    unsigned short port() const;
    const std::string& token() const;
    // The state has changed: every WebSocket client gets the new one. Changes that come
    // together are sent once, on a later turn of the loop; a client still receiving an older
    // state gets only the newest when it is done.
    void stateChanged();

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace desktop
