#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace desktop {

// The desktop's log: one line per event, "TIME NAME[PID]: TEXT", the time in UTC with
// milliseconds. Written to a file that is rotated once it would pass its limit (the file
// becomes FILE.1, replacing the one before), so that the log holds at most about twice the
// limit however long and however often the desktop runs. The daemon's own standard output and
// error follow the current file, so that what the process writes on its own (a crash report)
// lands in it too. Without a file the lines go to standard error.
class EventLog {
public:
    static constexpr std::uintmax_t defaultLimit = 1024 * 1024;
    // A line longer than this is written as several.
    static constexpr std::size_t maximumLineLength = 4096;

    explicit EventLog(std::string path = {}, std::uintmax_t limit = defaultLimit);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void write(std::string_view name, pid_t pid, std::string_view text);

    const std::string& path() const { return m_path; }

private:
    void open();
    void append(const std::string& line);

    std::string m_path;
    std::uintmax_t m_limit;
    int m_descriptor { -1 };
    std::uintmax_t m_size { 0 };
};

// Text a process wrote to its output, cut into log lines: whole lines are written as they
// come, a line longer than the log takes is cut, and a last line without its end is written
// when the output closes.
class OutputLines {
public:
    OutputLines(EventLog& log, std::string name, pid_t pid)
        : m_log(log)
        , m_name(std::move(name))
        , m_pid(pid) { }
    void add(std::string_view bytes);
    void finish();

private:
    EventLog& m_log;
    std::string m_name;
    pid_t m_pid;
    std::string m_pending;
};

} // namespace desktop
