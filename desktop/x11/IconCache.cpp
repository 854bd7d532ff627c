/*
 * Turns an icon name into the path of a PNG in the cache folder, or into none while the drawing is
 * under way. The name leads to a theme file, whose path, size and time give the target's name; an
 * existing target is returned, a PNG is copied at once, and anything else is queued for drawing.
 * The queue feeds a few processes, and the end of one puts its result in place, calls the ready
 * handler and starts the next. Two sets of targets keep a drawing from being queued twice or tried
 * again after it failed.
 */
#include "desktop/x11/IconCache.h"

#include "base/ExecArguments.h"
#include "base/ProcessEnd.h"
#include "base/RegularFile.h"
#include "desktop/x11/DesktopEntry.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace desktop::x11 {

namespace fs = std::filesystem;

namespace {

bool isPNG(const std::string& path)
{
    // The eight signature bytes decide; the image data after them is not checked.
    auto head = base::readRegularFile<std::string>(path, IconCache::maximumSourceSize);
    return head && head->starts_with("\x89PNG\r\n\x1a\n");
}

} // namespace

IconCache::IconCache(boost::asio::io_context& context, std::string folder, IconTheme theme)
    : m_context(context)
    , m_folder(std::move(folder))
    , m_theme(std::move(theme))
{
    std::error_code error;
    fs::create_directories(m_folder, error);
}

IconCache::~IconCache()
{
    *m_alive = false;
}

std::optional<std::string> IconCache::targetFor(const std::string& source) const
{
    struct stat status { };
    // A missing source, one that is not a regular file, or one over 4 MiB has no target and so no
    // icon.
    if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > maximumSourceSize)
        return std::nullopt;
    // The multiplication wraps at 64 bits, as unsigned arithmetic does.
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::string_view text) {
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
    };
    mix(source);
    mix(std::to_string(status.st_size));
    mix(std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec));
    char name[32];
    // Sixteen hex digits, ".png" and the final zero take 21 of the 32 bytes.
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(hash));
    return m_folder + "/" + name;
}

std::optional<std::string> IconCache::icon(const std::string& name)
{
    auto known = m_sources.find(name);
    // A failed lookup is remembered as well, so a name is looked up in the theme once in the life
    // of this object.
    if (known == m_sources.end())
        known = m_sources.emplace(name, m_theme.lookup(name, 64)).first;
    if (!known->second)
        return std::nullopt;
    const auto& source = *known->second;
    // Worked out anew at each call, so a source that changed gets a new target.
    auto target = targetFor(source);
    if (!target)
        return std::nullopt;
    std::error_code error;
    // Files get this name by a rename when they are complete, so one that exists can be returned
    // as it is, also after a restart.
    if (fs::is_regular_file(*target, error))
        return target;
    // Failures are kept by target, not by name: a changed source has another target and is tried
    // again.
    if (m_failed.contains(*target) || m_pending.contains(*target))
        return std::nullopt;
    if (source.ends_with(".png")) {
        // Copied whole so the cache holds its own file; a PNG that is not one is left out.
        if (!isPNG(source))
            return std::nullopt;
        auto temporary = *target + ".tmp";
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
        if (!error)
            fs::rename(temporary, *target, error);
        if (error)
            return std::nullopt;
        return target;
    }
    // Inserted before startNext, which can call finished at once; finished has to find the target
    // here to erase it.
    m_pending.insert(*target);
    m_queue.push_back({ source, *target });
    startNext();
    return std::nullopt;
}

void IconCache::startNext()
{
    while (m_running < concurrentRenderings && !m_queue.empty()) {
        auto rendering = m_queue.front();
        m_queue.pop_front();
        auto size = std::to_string(renderedSize);
        auto temporary = rendering.target + ".tmp";
        std::vector<std::string> words { "rsvg-convert", "-w", size, "-h", size, rendering.source, "-o", temporary };
        auto arguments = base::execArguments(words);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, arguments.data(), environ) != 0) {
            // Without a process there is no file to look at, so the target is marked failed and
            // the loop takes the next one.
            finished(rendering, false);
            continue;
        }
        int descriptor = base::processEndDescriptor(pid);
        if (descriptor < 0) {
            // Without a way to hear of its end the drawing is waited for here: a rare kernel.
            int status = 0;
            ::waitpid(pid, &status, 0);
            finished(rendering, true);
            continue;
        }
        // Counted just for drawings whose end comes through the loop; the handler below gives the
        // slot back.
        ++m_running;
        auto watch = std::make_shared<boost::asio::posix::stream_descriptor>(m_context, descriptor);
        // The handler holds the descriptor, which keeps it open until the process ends.
        watch->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, watch, pid, rendering, alive = m_alive](const boost::system::error_code&) {
            int status = 0;
            // The daemon's own reaping may have collected it already; the file tells then.
            ::waitpid(pid, &status, WNOHANG);
            watch->close();
            // The flag is shared and outlives the cache, so it is tested before a member is
            // touched.
            if (!*alive)
                return;
            --m_running;
            finished(rendering, true);
            startNext();
        });
    }
}

void IconCache::finished(const Rendering& rendering, bool started)
{
    m_pending.erase(rendering.target);
    auto temporary = rendering.target + ".tmp";
    std::error_code error;
    // The file decides, not the exit status, which the callers do not pass on.
    if (started && isPNG(temporary)) {
        fs::rename(temporary, rendering.target, error);
        if (!error) {
            // The target is in place by now, so a handler that asks for the icon again gets it.
            if (m_ready)
                m_ready();
            return;
        }
    }
    fs::remove(temporary, error);
    m_failed.insert(rendering.target);
}

} // namespace desktop::x11
