#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

// A request as the display's logic sees it, apart from the HTTP library that parsed it.
struct HttpRequest {
    bool isGet { false };
    bool isWebSocketUpgrade { false };
    bool keepAlive { false };
    unsigned version { 11 };
    std::string target;
    // Every value of the header, in the order sent: a request that repeats Host or Origin is
    // one the display turns away, whichever copy is its own.
    std::vector<std::string> hosts;
    std::vector<std::string> origins;
};

struct HttpResponse {
    int status { 200 };
    std::string contentType { "text/plain; charset=utf-8" };
    std::string body;
    bool keepAlive { false };
    // A WebSocket handshake that the display takes: the transport answers it itself.
    bool acceptsWebSocket { false };
    // The request proved that the page sent it. When connections run out, one that never
    // sent such a request is closed to make room for a new one.
    bool authenticated { false };
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse text(const HttpRequest& request, int status, std::string body)
    {
        HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        response.keepAlive = request.keepAlive;
        return response;
    }
};

} // namespace desktop
