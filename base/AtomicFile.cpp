#include "base/AtomicFile.h"

#include <cerrno>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

Result<void> replaceFileAtomically(const std::string& path, std::string_view bytes, std::string_view temporaryInfix)
{
    // The temporary sits beside the target so that the rename stays on one file system and
    // replaces the target in one step.
    std::string temporary = path + std::string(temporaryInfix) + "XXXXXX";
    int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return Error::make("cannot create a file beside " + path + ": " + std::strerror(errno));
    auto fail = [&](const std::string& what) {
        auto error = Error::make(what + " " + temporary + ": " + std::strerror(errno));
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    // A new file is private to its user (mkostemp's 0600); a rewrite keeps what was chosen.
    struct stat previous { };
    if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode) && ::fchmod(descriptor, previous.st_mode & 07777) != 0)
        return fail("cannot set the permissions of");
    // No fsync: the rename alone makes the new contents survive the end of the process, which
    // is what callers rely on, and flushing to the device would make every write cost
    // milliseconds on the main thread.
    if (::close(std::exchange(descriptor, -1)) != 0)
        return fail("cannot close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = Error::make("cannot replace " + path + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

} // namespace base
