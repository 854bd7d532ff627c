#include "desktop/daemon/ClientConnection.h"
#include "protocol/ConnectionMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The lines a reader must hand over for `bytes`: every non-empty line ended by a newline, in
// order, up to the first one longer than the bound (which ends the connection). A last line
// without its newline is never handed over.
std::vector<std::string> expectedLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            break;
        auto line = bytes.substr(start, end - start);
        if (line.size() > protocol::maximumEnvelopeSize)
            break;
        if (!line.empty())
            lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

// The daemon's reading of a client's socket: the bytes come in pieces of varying size, as a peer
// writes them; the lines handed over are exactly the stream's lines. An input starting with 'L'
// has its first line lengthened to about the bound, so the limit itself is reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t pieceSeed = size > 1 ? data[1] : 7;
    if (size >= 2 && data[0] == 'L') {
        std::size_t padding = protocol::maximumEnvelopeSize - 128 + data[1];
        bytes = std::string(padding, 'x') + bytes.substr(2);
    }

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        std::abort();
    boost::asio::io_context context;
    desktop::ClientConnection::Socket socket(context, boost::asio::local::stream_protocol(), pair[0]);
    std::vector<std::string> received;
    int closings = 0;
    desktop::ClientConnection::Handlers handlers;
    handlers.line = [&](desktop::ClientConnection&, std::string_view line) { received.emplace_back(line); };
    handlers.closed = [&](desktop::ClientConnection&) { ++closings; };
    auto connection = std::make_shared<desktop::ClientConnection>(std::move(socket), 1, std::move(handlers));
    connection->start();

    std::size_t sent = 0;
    std::size_t piece = 1 + pieceSeed * 37 % 5000;
    while (sent < bytes.size() && closings == 0) {
        auto count = ::send(pair[1], bytes.data() + sent, std::min(piece, bytes.size() - sent), MSG_NOSIGNAL);
        if (count > 0)
            sent += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EAGAIN && errno != EINTR)
            break;
        piece = 1 + (piece * 7919 + 13) % 70000;
        context.poll();
        context.restart();
    }
    ::shutdown(pair[1], SHUT_WR);
    while (closings == 0 && context.run_one() > 0) { }
    ::close(pair[1]);
    connection.reset();
    context.poll();

    if (closings != 1)
        std::abort();
    // A connection ended early was ended by a line over the bound, where the expected lines stop.
    if (received != expectedLines(bytes))
        std::abort();
    return 0;
}
