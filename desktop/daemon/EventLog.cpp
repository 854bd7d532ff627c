/*
 * Writes time-stamped lines to a size-limited file and cuts the output of processes into such
 * lines. OutputLines collects bytes until a line is complete and hands it to EventLog::write,
 * which splits long text and passes each piece to append. Append rotates the file when needed and
 * calls open again, which also points the daemon's standard output and error at the new file.
 */
#include "desktop/daemon/EventLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

std::string timestamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto seconds = system_clock::to_time_t(now);
    // Only the part below a full second: 1500 ms since the epoch gives 500, printed after the
    // seconds.
    auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
        parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds));
    return text;
}

} // namespace

EventLog::EventLog(std::string path, std::uintmax_t limit)
    : m_path(std::move(path))
    , m_limit(limit)
{
    if (!m_path.empty())
        open();
}

EventLog::~EventLog()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void EventLog::open()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    // Appending keeps earlier lines when the daemon starts again, and a symbolic link in the
    // file's place is refused. The mode counts only when the file is created.
    m_descriptor = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat status { };
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        // With -1, append falls back to standard error; a path that names a pipe or a device ends
        // up here as well.
        m_descriptor = -1;
        return;
    }
    // Lines left from an earlier run count towards the limit.
    m_size = static_cast<std::uintmax_t>(status.st_size);
    // What the daemon writes by itself (an abort message, a sanitizer report) goes where the
    // log is now.
    ::dup2(m_descriptor, STDOUT_FILENO);
    ::dup2(m_descriptor, STDERR_FILENO);
}

void EventLog::append(const std::string& line)
{
    int descriptor = m_descriptor >= 0 ? m_descriptor : STDERR_FILENO;
    // With a limit of 1000, a size of 950 and a line of 60 bytes, 1010 passes the limit and the
    // file is rotated first. An empty file is not rotated, so a line longer than the whole limit
    // is still written.
    if (m_descriptor >= 0 && m_size > 0 && m_size + line.size() > m_limit) {
        std::string rotated = m_path + ".1";
        // If the rename fails, the line goes to the current file, which then grows past its limit.
        if (::rename(m_path.c_str(), rotated.c_str()) == 0) {
            open();
            descriptor = m_descriptor >= 0 ? m_descriptor : STDERR_FILENO;
        }
    }
    // A write may take only part of the line, so the loop goes on from where it stopped.
    for (std::size_t written = 0; written < line.size();) {
        auto count = ::write(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A full disk loses log lines, never the desktop.
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
    // The file may also grow by what the process writes by itself; measured, not counted.
    struct stat status { };
    if (m_descriptor >= 0 && ::fstat(m_descriptor, &status) == 0)
        m_size = static_cast<std::uintmax_t>(status.st_size);
}

void EventLog::write(std::string_view name, pid_t pid, std::string_view text)
{
    auto prefix = timestamp() + " " + std::string(name) + "[" + std::to_string(pid) + "]: ";
    // Runs at least once, so empty text still gives a line. Text of 9000 bytes becomes pieces of
    // 4096, 4096 and 808, each with the same prefix; the prefix does not count towards the length.
    do {
        auto piece = text.substr(0, maximumLineLength);
        text.remove_prefix(piece.size());
        append(prefix + std::string(piece) + "\n");
    } while (!text.empty());
}

// Chunks may end anywhere: "ab\ncd" writes "ab" and keeps "cd" until a later call or finish
// completes it.
void OutputLines::add(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            m_pending.append(bytes);
            // A line that never ends is written in pieces of what the log takes.
            while (m_pending.size() >= EventLog::maximumLineLength) {
                m_log.write(m_name, m_pid, std::string_view(m_pending).substr(0, EventLog::maximumLineLength));
                m_pending.erase(0, EventLog::maximumLineLength);
            }
            return;
        }
        m_pending.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        // Checked on the joined line, so a carriage return is dropped even when its newline came
        // in a later chunk.
        if (!m_pending.empty() && m_pending.back() == '\r')
            m_pending.pop_back();
        m_log.write(m_name, m_pid, m_pending);
        m_pending.clear();
    }
}

// Clearing the rest makes a second call write nothing.
void OutputLines::finish()
{
    if (!m_pending.empty())
        m_log.write(m_name, m_pid, m_pending);
    m_pending.clear();
}

} // namespace desktop
