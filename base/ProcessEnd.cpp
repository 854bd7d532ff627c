/*
 * Asks for the pidfd by raw system call; headers without its number give -1.
 */
#include "base/ProcessEnd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace base {

int processEndDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace base
