/*
 * Starts programs as child processes and follows them on one io_context until they are reaped.
 * start forks and execs, then files the child under its pid and a fresh token, which claim later
 * trades for the pid. SIGCHLD leads to reap, which drops those entries, has logEnd drain the last
 * output and write the end to the log, and then calls the exit handler. requestEnd, ended and kill
 * form the way down, from SIGTERM through a grace timer to SIGKILL, and act only on pids still in
 * m_running.
 */
#include "desktop/daemon/ChildProcesses.h"

#include "base/ExecArguments.h"
#include "base/RandomToken.h"
#include "desktop/daemon/EventLog.h"
#include "protocol/ConnectionMessages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace desktop {

// Shared by m_outputs and the pending wait in readOutput, so it outlives whichever lets go first.
// The stream owns the descriptor and closes it.
struct ChildProcesses::Output {
    Output(boost::asio::io_context& context, int descriptor, EventLog& log, std::string name, pid_t pid)
        : stream(context, descriptor)
        , lines(log, std::move(name), pid)
    {
    }
    boost::asio::posix::stream_descriptor stream;
    OutputLines lines;
};

namespace {

} // namespace

bool isRunnableProgram(const std::string& path)
{
    if (::access(path.c_str(), X_OK) != 0)
        return false;
    // The execute bit alone is not enough: the first bytes must also show a script or an ELF file.
    // Two bytes suffice for a script, while the ELF test needs all four, so a shorter file fails
    // it.
    std::ifstream file(path, std::ios::binary);
    char start[4] {};
    file.read(start, sizeof start);
    if (file.gcount() >= 2 && start[0] == '#' && start[1] == '!')
        return true;
    // The literal is split because E would otherwise be read as another hex digit of the \x
    // escape.
    return file.gcount() == 4 && std::memcmp(start, "\x7f"
                                                    "ELF",
                                     4)
        == 0;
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

// One async_wait delivers one signal, so the handler arms the next wait itself. Cancelling the
// signal set gives an error and ends the chain.
void ChildProcesses::waitForSignal()
{
    m_childSignals.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;
        reap();
        waitForSignal();
    });
}

// Pending SIGCHLDs merge, so three children ending together may bring a single signal; the loop
// therefore collects until waitpid has no more. It returns 0 when the remaining children still run
// and -1 when there are none.
void ChildProcesses::reap()
{
    while (true) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        // Erased before the exit handler is called, so isRunning is already false there. This also
        // destroys a grace timer, which cancels its wait.
        m_running.erase(pid);
        // A token nobody claimed goes too, so claim cannot return the pid of a child that has
        // ended.
        std::erase_if(m_tokens, [pid](const auto& entry) { return entry.second == pid; });
        logEnd(pid, status);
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
    // No process exists behind this number and it is not entered in m_running, so isRunning is
    // false for it and requestEnd, ended and kill do nothing.
    if (m_options.withoutSimulatedProcesses && !isRunnableProgram(process.executablePath))
        return m_nextStandIn++;
    if (isRunnableProgram(process.executablePath)) {
        arguments.push_back(process.executablePath);
    } else {
        if (!isRunnableProgram(m_options.simulatedApplication))
            return base::Error::make("the simulated application " + m_options.simulatedApplication + " cannot run");
        // The simulated application is told which executable it runs in place of, and the bundle
        // if there is one.
        arguments = { m_options.simulatedApplication, "--executable", process.executablePath };
        if (process.bundlePath)
            arguments.insert(arguments.end(), { "--bundle", *process.bundlePath });
    }

    auto token = TRY(base::randomToken());
    std::vector<std::string> environment;
    // Copies the daemon's environment without the three variables set below, so the child does not
    // see two values for one name.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        for (const char* replaced : { "VANTORY_ROOT=", protocol::Environment::socket, protocol::Environment::launchToken }) {
            std::string prefix(replaced);
            // Adding the = makes the match cover the whole name: a prefix NAME= does not drop an
            // entry NAME_2=x.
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

    // Both arrays are built before the fork, so the child has no memory to allocate between fork
    // and exec.
    auto argv = base::execArguments(arguments);
    auto envp = base::execArguments(environment);
    // A pipe that closes on exec tells the parent whether exec worked.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return base::Error::make(std::string("cannot start a process: ") + std::strerror(errno));
    // The child's output, for the log.
    int output[2] = { -1, -1 };
    if (m_log && ::pipe2(output, O_CLOEXEC) != 0)
        output[0] = output[1] = -1;
    auto closeOutput = [&] {
        for (int end : output) {
            if (end >= 0)
                ::close(end);
        }
    };
    // Taken before the fork for the child to compare with. If the daemon died before the child's
    // prctl call, no death signal would follow, so a child that finds another parent exits by
    // itself.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        closeOutput();
        ::close(report[0]);
        ::close(report[1]);
        return base::Error::make(std::string("cannot start a process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // A blocked signal mask and ignored signals survive exec. Without this reset the new
        // program could start deaf to the SIGTERM that requestEnd sends.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : { SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP })
            ::signal(signal, SIG_DFL);
        // The copies made by dup2 lack the close-on-exec flag, so stdout and stderr stay open in
        // the program while the original pipe ends close.
        if (output[1] >= 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(output[1], STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed; errno travels to the parent through the report pipe.
        int failure = errno;
        [[maybe_unused]] auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent must give up its write ends: while it held one, reading the pipe would not come
    // to an end of file.
    if (output[1] >= 0) {
        ::close(output[1]);
        output[1] = -1;
    }
    int failure = 0;
    ssize_t got;
    // Blocks until the child has exec'd or failed. A successful exec closes the write end and read
    // returns 0; a failed one delivers a whole int, the child's errno.
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof failure) {
        closeOutput();
        // Collected here because this child was never entered in the maps, so reap need not report
        // it to the exit handler.
        int ignored;
        ::waitpid(pid, &ignored, 0);
        return base::Error::make("cannot run " + arguments.front() + ": " + std::strerror(failure));
    }
    // Also in the parent, so a signal to the group reaches a child that has not got there yet.
    ::setpgid(pid, pid);
    m_tokens[token] = pid;
    // A null timer means running with no grace period begun; ended relies on this.
    m_running[pid] = nullptr;
    if (m_log) {
        auto name = std::filesystem::path(process.executablePath).filename().string();
        m_names[pid] = name;
        m_log->write(name, pid, "started" + (process.bundleIdentifier ? " (" + *process.bundleIdentifier + ")" : std::string()) + ": " + arguments.front());
        // Only the parent's read end becomes non-blocking, which lets drainOutput stop at an empty
        // pipe. The child's writes still block as usual.
        if (output[0] >= 0) {
            ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
            auto reader = std::make_shared<Output>(m_context, output[0], *m_log, name, pid);
            m_outputs[pid] = reader;
            readOutput(std::move(reader));
        }
    }
    return ProcessId { pid };
}

namespace {

// Empty means nothing to read for now, More that the limit was reached with data perhaps left,
// Closed an end of file or a read error.
enum class Drained { Empty,
    More,
    Closed };

// Reads what the pipe holds now, at most a bounded amount at a time.
Drained drainOutput(int descriptor, OutputLines& lines)
{
    char buffer[16 * 1024];
    // At most 64 reads of 16 KiB, so 1 MiB a call, which keeps one talkative child from holding up
    // the loop.
    for (int chunks = 0; chunks < 64; ++chunks) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            lines.add(std::string_view(buffer, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Drained::Empty : Drained::Closed;
    }
    return Drained::More;
}

} // namespace

void ChildProcesses::readOutput(std::shared_ptr<Output> output)
{
    // Fetched first because the shared pointer is moved into the handler in the same statement.
    auto* raw = output.get();
    // Only readiness is waited for: every read is made here, in order, so that what the
    // child's end drains at once cannot overtake a read still on its way.
    raw->stream.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, output = std::move(output)](const boost::system::error_code& error) mutable {
        // logEnd may have closed the stream while this handler was already queued with success.
        if (error || !output->stream.is_open())
            return;
        if (drainOutput(output->stream.native_handle(), output->lines) == Drained::Closed) {
            output->lines.finish();
            boost::system::error_code ignored;
            output->stream.close(ignored);
            return;
        }
        readOutput(std::move(output));
    });
}

void ChildProcesses::logEnd(ProcessId pid, int status)
{
    // What the child wrote before it ended comes first.
    if (auto output = m_outputs.find(pid); output != m_outputs.end()) {
        // Keeps the reader alive after its map entry is erased.
        auto reader = output->second;
        m_outputs.erase(output);
        if (reader->stream.is_open()) {
            // All the child wrote is in the pipe now; what a helper it left behind writes
            // later is not waited for (the helper goes with the child's group).
            while (drainOutput(reader->stream.native_handle(), reader->lines) == Drained::More) { }
            reader->lines.finish();
            boost::system::error_code ignored;
            reader->stream.close(ignored);
        }
    }
    if (!m_log)
        return;
    auto name = m_names.contains(pid) ? m_names.at(pid) : std::string("process");
    m_names.erase(pid);
    // Reads and clears the mark in one step, so a later child with the same pid does not inherit
    // it.
    bool signalled = m_signalled.erase(pid) > 0;
    std::string how;
    if (WIFEXITED(status)) {
        how = "ended with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char* description = ::strsignal(signal);
        how = "ended by signal " + std::to_string(signal) + " (" + (description ? description : "unknown") + ")";
        if (WCOREDUMP(status))
            how += ", core dumped";
        // After kill the line reads "ended by signal 9 (Killed), sent by the desktop". A child
        // that handles SIGTERM and exits takes the branch above, which shows just its status.
        how += signalled ? ", sent by the desktop" : ", not sent by the desktop";
    } else {
        how = "ended";
    }
    m_log->write(name, pid, how);
}

// Signals the process itself, not its group, and sets no deadline; ended does that.
void ChildProcesses::requestEnd(ProcessId pid)
{
    if (m_running.contains(pid)) {
        m_signalled.insert(pid);
        ::kill(pid, SIGTERM);
    }
}

// Gives the child endGrace seconds to go before its group is killed. A second call finds the timer
// set and does not extend the time.
void ChildProcesses::ended(ProcessId pid)
{
    auto found = m_running.find(pid);
    if (found == m_running.end() || found->second)
        return;
    // endGrace may be a fraction: 0.5 becomes half a second in clock ticks.
    auto timer = std::make_unique<boost::asio::steady_timer>(m_context, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_options.endGrace)));
    timer->async_wait([this, pid](const boost::system::error_code& error) {
        if (!error)
            kill(pid);
    });
    found->second = std::move(timer);
}

// Removing the entry makes a token good for one claim; a repeated or unknown one gives nullopt.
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
    if (m_running.contains(pid)) {
        m_signalled.insert(pid);
        ::killpg(pid, SIGKILL);
    }
}

// Entries stay in m_running until reap collects the children, so runningCount does not drop at
// once.
void ChildProcesses::killAll()
{
    for (const auto& [pid, timer] : m_running) {
        m_signalled.insert(pid);
        ::killpg(pid, SIGKILL);
    }
}

} // namespace desktop
