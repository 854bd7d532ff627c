#pragma once

#include <sys/types.h>

namespace base {

// A descriptor that becomes readable when the process `pid` ends (a pidfd), closed on exec and
// the caller's to close; -1 where the kernel has none to give.
int processEndDescriptor(pid_t pid);

} // namespace base
