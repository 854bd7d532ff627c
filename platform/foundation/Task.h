#pragma once

#include "platform/foundation/Forward.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A child process. The executable is started directly (no shell, no search of PATH), with the
// arguments exactly as given, the environment given or else the parent's, and the parent's
// standard streams. A task is launched at most once.
class Task {
public:
    enum class TerminationReason { Exit,
        UncaughtSignal };

    Task() = default;
    // A task that is still running when destroyed keeps running; it is not killed. It is
    // reaped when it ends, so no exited child stays behind as a zombie.
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void setExecutablePath(std::string path) { m_executablePath = std::move(path); }
    const std::optional<std::string>& executablePath() const { return m_executablePath; }
    // The arguments after the program name; the program name the child sees is the path.
    void setArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    void setEnvironment(std::map<std::string, std::string> environment) { m_environment = std::move(environment); }

    // An error value when no executable is set, the file is missing or not executable, the
    // task was already launched, or the system refuses to start it.
    Result<void> launch();

    // Blocks until the child has exited; returns at once when it never launched.
    void waitUntilExit();
    // The same for at most `seconds`; false when the child still runs then (it keeps running).
    // It sleeps until the child ends or the time is up, on every kernel: with a process
    // descriptor where the kernel has them, else by asking again after growing pauses.
    bool waitUntilExit(double seconds);
    bool isRunning();

    // 0 before launch.
    pid_t processIdentifier() const { return m_pid; }
    // The exit status, or the signal number when a signal ended it; -1 until it has exited.
    int terminationStatus() const { return m_status; }
    TerminationReason terminationReason() const { return m_reason; }

private:
    void record(int waitStatus);

    std::optional<std::string> m_executablePath;
    std::vector<std::string> m_arguments;
    std::optional<std::map<std::string, std::string>> m_environment;
    pid_t m_pid { 0 };
    bool m_launched { false };
    bool m_exited { false };
    int m_status { -1 };
    TerminationReason m_reason { TerminationReason::Exit };
};

} // namespace platform
