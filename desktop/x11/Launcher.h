#pragma once

#include "base/Result.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace desktop::x11 {

// Runs a program of a desktop entry: no shell, the arguments as they are, in a process group
// of its own. It is started through a short-lived intermediate process so that it belongs to
// the session rather than to the daemon: it goes on when the daemon ends, and the daemon's
// reaping of its own children (which ends a child's whole group) never reaches it. Returns the
// program's pid once it runs, or why it could not be run.
base::Result<pid_t> runProgram(const std::vector<std::string>& arguments, const std::optional<std::string>& workingDirectory,
    const std::map<std::string, std::string>& environment);

} // namespace desktop::x11
