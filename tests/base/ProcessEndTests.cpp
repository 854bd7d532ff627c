/*
 * Checks base::processEndDescriptor() on a real child process, held alive by a pipe until the test
 * lets it go.
 */
#include "base/ProcessEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isReadable(int descriptor)
{
    // A timeout of 0 only looks at the present state and never waits.
    pollfd wanted { descriptor, POLLIN, 0 };
    return ::poll(&wanted, 1, 0) == 1 && (wanted.revents & POLLIN);
}

TEST(ProcessEnd, TheDescriptorTurnsReadableWhenTheProcessEnds)
{
    // The child blocks reading this pipe. It closes its own copy of the write end, so the test's
    // close is what ends the read.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends once the test closes its end of the pipe.
        ::close(release[1]);
        char byte;
        [[maybe_unused]] auto got = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    int descriptor = base::processEndDescriptor(child);
    if (descriptor < 0) {
        ::close(release[1]);
        ::waitpid(child, nullptr, 0);
        FAIL() << "no process descriptor (every kernel this project runs on has pidfd_open)";
    }
    EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(isReadable(descriptor)) << "the child still runs";
    ::close(release[1]);
    // Waits up to ten seconds, since the child needs a moment to end after the pipe closes.
    pollfd wanted { descriptor, POLLIN, 0 };
    EXPECT_EQ(::poll(&wanted, 1, 10'000), 1);
    ::close(descriptor);
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessEnd, NoDescriptorForAProcessThatIsNot)
{
    // Above any pid the kernel hands out (pid_max is at most 2^22).
    EXPECT_EQ(base::processEndDescriptor(100'000'000), -1);
}

} // namespace
