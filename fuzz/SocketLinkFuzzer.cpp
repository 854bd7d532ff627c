#include "platform/appkit/SocketLink.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A listening socket standing in for the daemon, in a root of its own.
struct Daemon {
    fs::path folder = fs::temp_directory_path() / ("socket-link-fuzz-" + std::to_string(::getpid()));
    std::string socketPath = (folder / "s").string();
    int listener { -1 };
    Daemon()
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("VANTORY_ROOT", folder.c_str(), 1);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            std::abort();
    }
    ~Daemon()
    {
        ::close(listener);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Daemon& daemon()
{
    static Daemon instance;
    return instance;
}

constexpr protocol::RequestId asked = 5;

} // namespace

// The application's end of the socket against whatever the other end writes (the input, from
// the hello's answer on): the answer a call returns is the reply to that call and nothing else,
// and the events read on the way are delivered on the run loop.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& server = daemon();
    platform::RunLoop::setMain(std::make_shared<platform::RunLoop>());
    // The peer answers as the daemon does: the input's first line after the hello, the rest
    // after the request that follows it.
    std::thread peer([&] {
        int connection = ::accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        // Should the client not write after all, it is not waited for past a second.
        auto readLine = [&] {
            char c = 0;
            pollfd readable { connection, POLLIN, 0 };
            while (::poll(&readable, 1, 1000) == 1 && ::recv(connection, &c, 1, 0) == 1 && c != '\n') { }
        };
        auto write = [&](std::size_t from, std::size_t to) {
            while (from < to) {
                auto count = ::send(connection, data + from, to - from, MSG_NOSIGNAL);
                if (count <= 0)
                    return;
                from += static_cast<std::size_t>(count);
            }
        };
        const auto* newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
        std::size_t first = newline ? static_cast<std::size_t>(newline - data) + 1 : size;
        readLine();
        write(0, first);
        // The client sends its request only once the first line has answered its hello.
        auto hello = protocol::envelopeFromText(std::string_view(reinterpret_cast<const char*>(data), newline ? first - 1 : 0));
        if (hello && hello->kind == protocol::Envelope::Kind::Reply && hello->id == 0 && protocol::decode<protocol::HelloReply>(hello->body))
            readLine();
        write(first, size);
        ::shutdown(connection, SHUT_WR);
        char buffer[4096];
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) { }
        ::close(connection);
    });

    auto link = platform::SocketLink::connect(server.socketPath, std::string("token"));
    if (link) {
        std::vector<std::string> events;
        (*link)->setEventReceiver([&](const std::string& text) { events.push_back(text); });
        auto request = protocol::toText(protocol::Envelope::request("process.info", asked, nlohmann::json::object()));
        auto answer = (*link)->call(asked, request);
        // A line the link cannot tell apart from the reply without reading it whole (garbage
        // ending as a reply with the id does) goes to the caller, whose reader refuses it; but
        // what reads as an envelope is the reply or error of this call.
        if (answer) {
            auto envelope = protocol::envelopeFromText(*answer);
            if (envelope && (envelope->id != asked || (envelope->kind != protocol::Envelope::Kind::Reply && envelope->kind != protocol::Envelope::Kind::Error)))
                std::abort();
            auto json = nlohmann::json::parse(*answer, nullptr, false);
            if (!envelope && json.is_object() && json.contains("id") && json["id"] != asked)
                std::abort();
        }
        platform::RunLoop::main().runUntilIdle();
        (*link)->close();
    }
    peer.join();
    platform::RunLoop::setMain(nullptr);
    return 0;
}
