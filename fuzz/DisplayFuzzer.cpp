#include "desktop/display/Display.h"

#include <utility>

#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* token = "0123456789abcdef0123456789abcdef";

void writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// One display for the whole run, on a loopback port, with a root holding an icon that the state
// names and a page folder of two files.
struct Served {
    boost::asio::io_context context;
    fs::path folder;
    std::unique_ptr<desktop::Display> display;
    unsigned short port { 0 };

    Served()
    {
        folder = fs::temp_directory_path() / ("display-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        writeFile(folder / "assets/index.html", "<!doctype html><title>t</title>");
        writeFile(folder / "assets/page/app.js", "1;");
        writeFile(folder / "root/Applications/A.app/Contents/Resources/A.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
        writeFile(folder / "root/Applications/A.app/Contents/Resources/A.icns", std::string("icns\0\0\0\x08", 8));
        desktop::Display::Options options;
        options.token = token;
        options.assetsDir = (folder / "assets").string();
        options.root = (folder / "root").string();
        auto icon = (folder / "root/Applications/A.app/Contents/Resources/A.png").string();
        auto other = (folder / "root/Applications/A.app/Contents/Resources/A.icns").string();
        display = std::make_unique<desktop::Display>(
            context, options, [icon, other] { return nlohmann::json { { "apps", { { { "icon", icon } }, { { "icon", other } } } } }; },
            [](const nlohmann::json& command) {
                if (command.contains("throw"))
                    throw std::runtime_error("refused");
                return nlohmann::json { { "echo", command } };
            });
        display->start();
        port = display->port();
    }
    ~Served()
    {
        display.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Waits for a connect that a signal interrupted to end; its error, or 0.
int finishConnecting(int descriptor)
{
    pollfd wanted { descriptor, POLLOUT, 0 };
    while (::poll(&wanted, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

Served& served()
{
    static Served instance;
    return instance;
}

} // namespace

// What a browser (or anything else on the machine) sends to the display's port: one connection
// carrying the input — HTTP requests, and after a WebSocket handshake, frames — with each "PORT"
// replaced by the display's port, then closed for writing; the display answers while the client
// reads until the display hangs up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length)
{
    auto& server = served();
    std::string bytes(reinterpret_cast<const char*>(input), length);
    for (auto at = bytes.find("PORT"); at != std::string::npos; at = bytes.find("PORT", at))
        bytes.replace(at, 4, std::to_string(server.port));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t size = bytes.size();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Hundreds of connections a second leave the display's ends waiting out TIME_WAIT, and the
    // loopback's client ports run short for a while: such a moment is the machine's, not a fault,
    // and the input is left out rather than taken for a crash. libFuzzer's timeout check is a
    // signal every second, which interrupts a connect on a busy machine: the connection goes on
    // and is waited for.
    int client = -1;
    for (int attempt = 0; attempt < 200 && client < 0; ++attempt) {
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0)
            std::abort();
        int error = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
        if (error == EINTR)
            error = finishConnecting(client);
        if (error == 0)
            break;
        if (error != EADDRNOTAVAIL && error != EAGAIN) {
            std::fprintf(stderr, "cannot connect to the display: %s\n", std::strerror(error));
            std::abort();
        }
        ::close(client);
        client = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (client < 0)
        return -1;
    timeval wait { 10, 0 };
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::atomic<bool> done { false };
    std::thread peer([&] {
        std::size_t sent = 0;
        while (sent < size) {
            auto count = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        ::shutdown(client, SHUT_WR);
        char buffer[65536];
        for (;;) {
            auto count = ::recv(client, buffer, sizeof buffer, 0);
            if (count > 0 || (count < 0 && errno == EINTR))
                continue;
            break;
        }
        done = true;
    });
    while (!done)
        server.context.run_one_for(std::chrono::milliseconds(5));
    peer.join();
    ::close(client);
    server.context.poll();
    server.context.restart();
    return 0;
}
