/*
 * Makes a connected stream socket for a path and writes whole messages to such a descriptor. The
 * caller owns the descriptor, and sendAll leaves it open even when it fails.
 */
#include "base/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace base {

Result<int> connectUnixSocket(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // null.
    if (path.size() >= sizeof address.sun_path)
        return Error::make("the socket's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return Error::make(std::string("cannot make a socket: ") + std::strerror(errno));
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is taken before close, which may change errno.
        auto reason = std::string(std::strerror(errno));
        ::close(descriptor);
        return Error::make("cannot connect to " + path + ": " + reason);
    }
    return descriptor;
}

Result<void> sendAll(int descriptor, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end the process.
        auto count = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error::make(std::strerror(errno));
        if (count == 0)
            return Error::make("the peer takes nothing more");
        sent += static_cast<std::size_t>(count);
    }
    return {};
}

} // namespace base
