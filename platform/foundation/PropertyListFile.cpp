#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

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
            auto error = Error::make(systemError("cannot read", path));
            ::close(descriptor);
            return error;
        }
        if (count == 0)
            break;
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
    if (!bytes)
        return bytes.error();

    // The temporary file sits beside the target so that the rename stays on one file system
    // and replaces the target in one step: a reader sees the old file or the new one, whole.
    std::string temporary = path + ".XXXXXX";
    int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return Error::make(systemError("cannot create a file beside", path));
    auto fail = [&](const char* what) {
        auto error = Error::make(systemError(what, temporary));
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes->size()) {
        ssize_t count = ::write(descriptor, bytes->data() + written, bytes->size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    // No fsync: the rename alone makes the new contents survive the end of the process, which
    // is what callers rely on, and flushing to the device would make every write cost
    // milliseconds on the main thread.
    if (::close(descriptor) != 0) {
        auto error = Error::make(systemError("cannot close", temporary));
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = Error::make(systemError("cannot replace", path));
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

} // namespace platform
