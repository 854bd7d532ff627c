#include "platform/foundation/Task.h"

#include "base/ExecArguments.h"
#include "base/ProcessEnd.h"
#include "platform/foundation/TestingHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The child starts with no blocked signals and default dispositions, whatever this process
// has set up for itself (an ignored SIGPIPE, a mask used by a signal-handling thread).
Result<void> resetSignals(posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The mask and the default set take effect only when their flags are set as well.
    if (posix_spawnattr_setsigmask(&attributes, &none) != 0 || posix_spawnattr_setsigdefault(&attributes, &all) != 0
        || posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
        return Error::make("cannot prepare the task's signal state");
    return {};
}

std::atomic<bool> processDescriptorsDisabled { false };

// A descriptor that becomes readable when the child exits, or -1 where the kernel has none.
int processDescriptor(pid_t pid)
{
    if (processDescriptorsDisabled)
        return -1;
    return base::processEndDescriptor(pid);
}

} // namespace

void setProcessDescriptorsDisabledForTesting(bool disabled)
{
    processDescriptorsDisabled = disabled;
}

Task::~Task()
{
    if (!isRunning())
        return;
    // Whoever waited gave up on the child, which may still end: a thread of its own reaps it
    // then. It waits for this one process only, so no other child's status is taken.
    std::thread([pid = m_pid] {
        int waitStatus = 0;
        while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) { }
    }).detach();
}

Result<void> Task::launch()
{
    if (m_launched)
        return Error::make("the task was already launched");
    if (!m_executablePath || m_executablePath->empty())
        return Error::make("the task has no executable");
    const std::string& path = *m_executablePath;

    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return Error::make("cannot launch " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return Error::make("cannot launch " + path + ": not an executable file");

    std::vector<std::string> argumentStrings { path };
    argumentStrings.insert(argumentStrings.end(), m_arguments.begin(), m_arguments.end());
    auto argv = base::execArguments(argumentStrings);

    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    char** environment = environ;
    if (m_environment) {
        for (const auto& [name, value] : *m_environment)
            environmentStrings.push_back(name + "=" + value);
        envp = base::execArguments(environmentStrings);
        environment = envp.data();
    }

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return Error::make("cannot prepare the task");
    auto prepared = resetSignals(attributes);
    pid_t pid = 0;
    int spawnError = prepared ? ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environment) : 0;
    posix_spawnattr_destroy(&attributes);
    if (!prepared)
        return prepared.error();
    if (spawnError != 0)
        return Error::make("cannot launch " + path + ": " + std::strerror(spawnError));

    m_launched = true;
    m_pid = pid;
    return {};
}

// Marking the task exited keeps later calls from waiting on a process number the system may have
// given to another process. An exit with 3 stores Exit and 3; a kill by SIGKILL stores
// UncaughtSignal and 9.
void Task::record(int waitStatus)
{
    m_exited = true;
    if (WIFSIGNALED(waitStatus)) {
        m_reason = TerminationReason::UncaughtSignal;
        m_status = WTERMSIG(waitStatus);
    } else {
        m_reason = TerminationReason::Exit;
        m_status = WEXITSTATUS(waitStatus);
    }
}

void Task::waitUntilExit()
{
    if (!m_launched || m_exited)
        return;
    int waitStatus = 0;
    pid_t result;
    // A signal handled by this process can interrupt the wait, which says nothing about the child.
    do {
        result = ::waitpid(m_pid, &waitStatus, 0);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid)
        record(waitStatus);
    else
        m_exited = true; // Someone else reaped the child; its status is unknown.
}

bool Task::waitUntilExit(double seconds)
{
    if (!isRunning())
        return true;
    using SteadyClock = std::chrono::steady_clock;
    auto limit = std::chrono::duration<double>(std::clamp(seconds, 0.0, 86400.0));
    auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(limit);
    auto remainingMilliseconds = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        return std::max<long long>(left, 0);
    };
    int descriptor = processDescriptor(m_pid);
    if (descriptor >= 0) {
        // Readable once the child has exited: one sleep, however long the limit. A signal
        // that cuts the poll short goes back to sleep for what is left.
        pollfd exited { descriptor, POLLIN, 0 };
        while (::poll(&exited, 1, static_cast<int>(remainingMilliseconds())) < 0 && errno == EINTR) { }
        ::close(descriptor);
        return !isRunning();
    }
    // No descriptor: ask, then sleep, each pause twice the last up to a twentieth of a second,
    // so a quick child is seen at once and a slow one costs a few wake-ups a second.
    auto pause = std::chrono::milliseconds(1);
    while (isRunning()) {
        auto left = remainingMilliseconds();
        if (left == 0)
            return false;
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(left)));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

bool Task::isRunning()
{
    if (!m_launched || m_exited)
        return false;
    int waitStatus = 0;
    // WNOHANG makes this return 0 at once while the child runs, so asking never blocks.
    pid_t result = ::waitpid(m_pid, &waitStatus, WNOHANG);
    if (result == m_pid) {
        record(waitStatus);
        return false;
    }
    // The child can no longer be waited for, so it counts as exited and its status stays -1.
    if (result < 0 && errno != EINTR) {
        m_exited = true;
        return false;
    }
    return true;
}

} // namespace platform
