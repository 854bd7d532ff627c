#include "desktop/daemon/ChildProcesses.h"

#include "base/RandomToken.h"
#include "protocol/ConnectionMessages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace desktop {

namespace {

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

}

bool isRunnableProgram(const std::string& path)
{
    if (::access(path.c_str(), X_OK) != 0)
        return false;
    std::ifstream file(path, std::ios::binary);
    char start[4] {};
    file.read(start, sizeof start);
    if (file.gcount() >= 2 && start[0] == '#' && start[1] == '!')
        return true;
    return file.gcount() == 4 && std::memcmp(start, "\x7f" "ELF", 4) == 0;
}

ChildProcesses::ChildProcesses(boost::asio::io_context& context, Options options)
    : m_context(context)
    , m_options(std::move(options))
    , m_childSignals(context, SIGCHLD)
{
    waitForSignal();
}

ChildProcesses::~ChildProcesses()
{
    killAll();
}

void ChildProcesses::waitForSignal()
{
    m_childSignals.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        reap();
        waitForSignal();
    });
}

void ChildProcesses::reap()
{
    while (true) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        m_running.erase(pid);
        std::erase_if(m_tokens, [pid](const auto& entry) { return entry.second == pid; });
        // Whatever the process started and left behind (a helper that never ended) goes with it.
        ::killpg(pid, SIGKILL);
        if (m_exitHandler)
            m_exitHandler(pid, status);
    }
}

base::Result<ProcessId> ChildProcesses::start(const Process& process)
{
    if (m_refusing)
        return base::Error::make("the desktop is stopping");
    std::vector<std::string> arguments;
    if (m_options.withoutSimulatedProcesses && !isRunnableProgram(process.executablePath))
        return m_nextStandIn++;
    if (isRunnableProgram(process.executablePath)) {
        arguments.push_back(process.executablePath);
    } else {
        if (!isRunnableProgram(m_options.simulatedApplication))
            return base::Error::make("the simulated application " + m_options.simulatedApplication + " cannot run");
        arguments = { m_options.simulatedApplication, "--executable", process.executablePath };
        if (process.bundlePath)
            arguments.insert(arguments.end(), { "--bundle", *process.bundlePath });
    }

    auto token = TRY(base::randomToken());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        for (const char* replaced : { "VANTORY_ROOT=", protocol::Environment::socket, protocol::Environment::launchToken }) {
            std::string prefix(replaced);
            if (prefix.back() != '=')
                prefix.push_back('=');
            if (text.starts_with(prefix)) {
                text = {};
                break;
            }
        }
        if (!text.empty())
            environment.emplace_back(text);
    }
    environment.push_back("VANTORY_ROOT=" + m_options.root);
    environment.push_back(std::string(protocol::Environment::socket) + "=" + m_options.socketPath);
    environment.push_back(std::string(protocol::Environment::launchToken) + "=" + token);

    auto argv = pointersTo(arguments);
    auto envp = pointersTo(environment);
    // A pipe that closes on exec tells the parent whether exec worked.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return base::Error::make(std::string("cannot start a process: ") + std::strerror(errno));
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return base::Error::make(std::string("cannot start a process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : { SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP })
            ::signal(signal, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        int failure = errno;
        [[maybe_unused]] auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof failure) {
        int ignored;
        ::waitpid(pid, &ignored, 0);
        return base::Error::make("cannot run " + arguments.front() + ": " + std::strerror(failure));
    }
    // Also in the parent, so a signal to the group reaches a child that has not got there yet.
    ::setpgid(pid, pid);
    m_tokens[token] = pid;
    m_running[pid] = nullptr;
    return ProcessId { pid };
}

void ChildProcesses::requestEnd(ProcessId pid)
{
    if (m_running.contains(pid))
        ::kill(pid, SIGTERM);
}

void ChildProcesses::ended(ProcessId pid)
{
    auto found = m_running.find(pid);
    if (found == m_running.end() || found->second)
        return;
    auto timer = std::make_unique<boost::asio::steady_timer>(m_context, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_options.endGrace)));
    timer->async_wait([this, pid](const boost::system::error_code& error) {
        if (!error)
            kill(pid);
    });
    found->second = std::move(timer);
}

std::optional<ProcessId> ChildProcesses::claim(const std::string& token)
{
    auto found = m_tokens.find(token);
    if (found == m_tokens.end())
        return std::nullopt;
    auto pid = found->second;
    m_tokens.erase(found);
    return pid;
}

std::vector<ProcessId> ChildProcesses::unclaimed() const
{
    std::vector<ProcessId> pids;
    for (const auto& [token, pid] : m_tokens) {
        if (isRunning(pid))
            pids.push_back(pid);
    }
    return pids;
}

void ChildProcesses::kill(ProcessId pid)
{
    if (m_running.contains(pid))
        ::killpg(pid, SIGKILL);
}

void ChildProcesses::killAll()
{
    for (const auto& [pid, timer] : m_running)
        ::killpg(pid, SIGKILL);
}

} // namespace desktop
