/*
 * Starts a program through two forks and waits until it is known whether exec worked. One pipe
 * brings the program's pid from the intermediate process, the other brings an errno from the
 * program if it fails before or at exec. The caller blocks for that short time and then gets
 * either the pid or an error text.
 */
#include "desktop/x11/Launcher.h"

#include "base/ExecArguments.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace desktop::x11 {

namespace {

// True only when all size bytes came. A read cut short by a signal is repeated; end of file or an
// error gives false.
bool readAll(int descriptor, void* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        auto count = ::read(descriptor, static_cast<char*>(buffer) + got, size - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

base::Result<pid_t> runProgram(const std::vector<std::string>& arguments, const std::optional<std::string>& workingDirectory,
    const std::map<std::string, std::string>& environment)
{
    if (arguments.empty() || arguments.front().empty())
        return base::Error::make("no program to run");
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> words(arguments);
    auto argv = base::execArguments(words);
    // A map, so each variable appears once and the caller's value replaces the inherited one.
    // Strings without '=' are left out.
    std::map<std::string, std::string> merged;
    for (char** variable = environ; *variable; ++variable) {
        std::string text = *variable;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : environment)
        merged[key] = value;
    std::vector<std::string> variables;
    for (const auto& [key, value] : merged)
        variables.push_back(key + "=" + value);
    auto envp = base::execArguments(variables);
    std::string directory = workingDirectory.value_or("");

    // The intermediate reports the program's pid, the program reports an exec failure (errno);
    // a successful exec closes the second pipe with nothing in it.
    int pidPipe[2];
    // O_CLOEXEC is what signals success: exec closes the program's write end, and the reader meets
    // end of file.
    int failurePipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return base::Error::make(std::string("cannot run ") + arguments.front() + ": " + std::strerror(errno));
    if (::pipe2(failurePipe, O_CLOEXEC) != 0) {
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return base::Error::make(std::string("cannot run ") + arguments.front() + ": " + std::strerror(errno));
    }
    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        for (int descriptor : { pidPipe[0], pidPipe[1], failurePipe[0], failurePipe[1] })
            ::close(descriptor);
        return base::Error::make(std::string("cannot run ") + arguments.front() + ": " + std::strerror(errno));
    }
    if (intermediate == 0) {
        pid_t program = ::fork();
        if (program == 0) {
            ::setpgid(0, 0);
            // A blocked mask and ignored signals survive exec, so both are reset here or the
            // program would inherit the daemon's.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : { SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP })
                ::signal(signal, SIG_DFL);
            int failure = 0;
            // The folder is changed before exec, so a relative program path with a slash in it is
            // resolved from there.
            if (!directory.empty() && ::chdir(directory.c_str()) != 0)
                failure = errno;
            if (failure == 0) {
                ::execvpe(argv[0], argv.data(), envp.data());
                // execvpe returns only when it failed.
                failure = errno;
            }
            [[maybe_unused]] auto written = ::write(failurePipe[1], &failure, sizeof failure);
            ::_exit(127);
        }
        // Sent even when the second fork failed; the parent then reads -1.
        [[maybe_unused]] auto written = ::write(pidPipe[1], &program, sizeof program);
        ::_exit(program < 0 ? 1 : 0);
    }
    ::close(pidPipe[1]);
    ::close(failurePipe[1]);
    pid_t program = -1;
    bool gotPid = readAll(pidPipe[0], &program, sizeof program);
    ::close(pidPipe[0]);
    int ignored;
    // Reaps the intermediate, which exits at once, so it does not stay as a zombie.
    while (::waitpid(intermediate, &ignored, 0) < 0 && errno == EINTR) { }
    int failure = 0;
    // Waits for exec or a failure. The parent's own write end has to be closed by now, or end of
    // file would never come.
    bool failed = readAll(failurePipe[0], &failure, sizeof failure);
    ::close(failurePipe[0]);
    if (!gotPid || program <= 0)
        return base::Error::make(std::string("cannot run ") + arguments.front() + ": cannot start a process");
    if (failed)
        return base::Error::make(std::string("cannot run ") + arguments.front() + ": " + std::strerror(failure));
    return program;
}

} // namespace desktop::x11
