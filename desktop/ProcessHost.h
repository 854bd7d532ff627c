#pragma once

#include "desktop/Process.h"
#include "base/Result.h"

namespace desktop {

// Where the processes of the system really run. Without a host the workspace simulates them
// (made-up pids, nothing runs); the daemon installs one that starts real child processes.
class ProcessHost {
public:
    virtual ~ProcessHost() = default;

    // Starts the program of a process about to be launched; returns its pid.
    virtual base::Result<ProcessId> start(const Process& process) = 0;
    // A process that has no connection to be asked through is asked to quit another way.
    virtual void requestEnd(ProcessId pid) = 0;
    // The system has ended the process; whatever still runs of it has to go.
    virtual void ended(ProcessId pid) = 0;
};

} // namespace desktop
