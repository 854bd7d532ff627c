/*
 * Moves property lists between disk and PlistValue: reading gathers the whole file before parsing
 * it, and writing encodes the whole value before the file is replaced.
 */
#include "platform/foundation/PropertyList.h"

#include "base/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// Reads errno, so call it straight after the failed system call.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

Result<PlistValue> readPropertyListFile(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return Error::make(systemError("cannot open", path));
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // The message is built before close(), which may overwrite errno.
            auto error = Error::make(systemError("cannot read", path));
            ::close(descriptor);
            return error;
        }
        if (count == 0)
            break;
        // A read may return less than a full buffer, so only `count` bytes are appended: 70000
        // bytes could arrive as 65536, then 4464, then 0 for the end.
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    auto value = readPropertyList(bytes);
    if (!value)
        return Error::make(path + ": " + value.error().message);
    return value;
}

Result<void> writePropertyListFile(const std::string& path, const PlistValue& value, PlistFormat format)
{
    auto bytes = writePropertyList(value, format);
    // A value that cannot be encoded returns here, leaving any existing file untouched.
    if (!bytes)
        return bytes.error();
    return base::replaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace platform
