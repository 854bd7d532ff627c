#pragma once

#include "desktop/ProcessHost.h"
#include "desktop/daemon/Asio.h"
#include "protocol/ProcessLifetime.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

class EventLog;

// The system's processes as real children of the daemon. Each runs in a process group of its
// own (so that whatever it starts goes with it) and dies with the daemon (PR_SET_PDEATHSIG).
// A bundle whose executable is not a program runs as the simulated application instead. The
// end of a child arrives through SIGCHLD on the daemon's loop; nothing polls.
class ChildProcesses final : public ProcessHost {
public:
    struct Options {
        std::string root;
        std::string socketPath;
        // The simulated-application program.
        std::string simulatedApplication;
        // How long a process the system has ended may take to go before it is killed.
        double endGrace { protocol::exitGraceSeconds };
        // Bundles without a program get a pid of their own and no process at all: thousands
        // of applications for a benchmark. They never connect and never end by themselves.
        bool withoutSimulatedProcesses { false };
    };

    ChildProcesses(boost::asio::io_context& context, Options options);
    ~ChildProcesses() override;

    // From now on every child's output goes to the log, a line at a time under the child's
    // name and pid, with its start and its end. Not owned.
    void setLog(EventLog* log) { m_log = log; }
    // Called with each child that has ended, after it was reaped.
    void setExitHandler(std::function<void(ProcessId, int waitStatus)> handler) { m_exitHandler = std::move(handler); }

    base::Result<ProcessId> start(const Process& process) override;
    void requestEnd(ProcessId pid) override;
    void ended(ProcessId pid) override;

    // The process a launch token was given to; each token names its process once.
    std::optional<ProcessId> claim(const std::string& token);
    // Children still running whose token nobody has claimed yet: started, not yet connected.
    std::vector<ProcessId> unclaimed() const;
    bool isRunning(ProcessId pid) const { return m_running.contains(pid); }
    std::size_t runningCount() const { return m_running.size(); }
    // SIGKILL to the process group of every child still running.
    void killAll();
    void kill(ProcessId pid);
    // While the daemon stops: nothing new starts (the Control Strip is not started again).
    void refuseNewProcesses() { m_refusing = true; }

private:
    struct Output;
    void waitForSignal();
    void reap();
    void readOutput(std::shared_ptr<Output> output);
    void logEnd(ProcessId pid, int status);

    boost::asio::io_context& m_context;
    Options m_options;
    boost::asio::signal_set m_childSignals;
    std::function<void(ProcessId, int)> m_exitHandler;
    std::map<std::string, ProcessId> m_tokens;
    std::map<ProcessId, std::unique_ptr<boost::asio::steady_timer>> m_running;
    bool m_refusing { false };
    EventLog* m_log { nullptr };
    std::map<ProcessId, std::shared_ptr<Output>> m_outputs;
    std::map<ProcessId, std::string> m_names;
    // Children the desktop sent a signal to: their end by it is no crash.
    std::set<ProcessId> m_signalled;
    // Above any pid the kernel hands out.
    ProcessId m_nextStandIn { 100'000'000 };
};

// Whether the file is a program this machine runs (an ELF binary or a script with #!).
bool isRunnableProgram(const std::string& path);

} // namespace desktop
