/*
 * Opens the file once and does the type check, the size check and the reading on that one
 * descriptor. The size found at the start only picks the first buffer; the limit is tested again
 * whenever the buffer fills up.
 */
#include "base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

template<typename Bytes>
Result<Bytes> readRegularFile(const std::string& path, std::size_t limit)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return Error::make("cannot open " + path);
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Error::make(path + " is not a regular file");
    }
    auto tooLarge = [&] {
        ::close(descriptor);
        return Error::make(path + ": larger than " + std::to_string(limit) + " bytes");
    };
    if (static_cast<std::uintmax_t>(status.st_size) > limit)
        return tooLarge();
    // Room for one byte more than the file had, to see whether it has grown meanwhile; more
    // room only while it goes on growing, up to one byte past the limit.
    Bytes bytes(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1, 0);
    std::size_t filled = 0;
    while (true) {
        // A full buffer means the file outgrew its expected size. With a limit of 1000 and a file
        // of 100 bytes, the buffer goes 101, 202, 404, 808, 1001; filling the last proves the file
        // too large.
        if (filled == bytes.size()) {
            if (bytes.size() > limit)
                return tooLarge();
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        auto count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    bytes.resize(filled);
    return bytes;
}

// The template's body is visible only here, so these two instantiations are what other files link
// to; another `Bytes` type needs its own line here and in the header.
template Result<std::string> readRegularFile<std::string>(const std::string&, std::size_t);
template Result<std::vector<std::uint8_t>> readRegularFile<std::vector<std::uint8_t>>(const std::string&, std::size_t);

} // namespace base
