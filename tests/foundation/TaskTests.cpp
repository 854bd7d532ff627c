/*
 * Launches real child processes through Task and checks what the caller sees when a launch fails,
 * while a child runs and after it ends. Most cases write a small shell script into a temporary
 * folder, launch it, wait for it, and then compare its status or the file it wrote. Path,
 * arguments and environment are set before the launch, and the termination status is read only
 * after a wait, because it stays at -1 while the child runs. Where a child has to stay alive, a
 * named pipe holds it back instead of a sleep.
 */
#include "platform/foundation/Task.h"

#include "tests/common/Files.h"
#include "tests/common/Shell.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testsupport::shellQuoted;

// GoogleTest builds a new fixture for each test, so each one has its own folder and fixed names
// such as "out" and "gate" can be reused between tests.
class TaskTest : public ::testing::Test {
protected:
    // The permissions decide whether the file can be launched: owner_all lets the kernel run it
    // through its #! line, while read and write alone make the launch fail.
    std::string writeFile(const std::string& name, const std::string& contents, fs::perms permissions)
    {
        return root.write(name, contents, permissions).string();
    }

    std::string readFile(const std::string& name) { return testsupport::readWholeFile(folder / name); }

    testsupport::TemporaryRoot root { "task-test" };
    // Bound to what root.path() hands out. Members are initialised in the order they are declared,
    // so root has to stay above this line.
    const fs::path& folder = root.path();
};

} // namespace

TEST_F(TaskTest, ReportsTheExitStatusOfTheChild)
{
    struct Case {
        const char* path;
        int status;
    } cases[] = { { "/bin/true", 0 }, { "/bin/false", 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Task task;
        task.setExecutablePath(c.path);
        auto launched = task.launch();
        // Stops the test here, since without a child the checks on its identifier and status would
        // mean nothing.
        ASSERT_TRUE(launched) << launched.error().message;
        EXPECT_GT(task.processIdentifier(), 0);
        task.waitUntilExit();
        EXPECT_FALSE(task.isRunning());
        EXPECT_EQ(task.terminationReason(), Task::TerminationReason::Exit);
        EXPECT_EQ(task.terminationStatus(), c.status);
        // Waiting again after the exit returns at once with the same status.
        task.waitUntilExit();
        EXPECT_EQ(task.terminationStatus(), c.status);
    }
}

TEST_F(TaskTest, ArgumentsReachTheChildUnchangedWithoutAShell)
{
    // The script writes each argument it gets on its own line, so splitting, quoting or
    // expansion by anything between us and the child would show.
    auto script = writeFile("print-arguments",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + shellQuoted((folder / "out").string()) + "\n",
        fs::perms::owner_all);
    // A shell on the way would alter these: "two words" would arrive as two lines, $HOME as a
    // folder, * as file names, and a;b|c would run as commands. The empty argument must still
    // produce an empty line of its own.
    std::vector<std::string> arguments { "two words", "\"double\"", "'single'", "$HOME", "*", "a;b|c", "", "back\\slash" };

    Task task;
    task.setExecutablePath(script);
    task.setArguments(arguments);
    ASSERT_TRUE(task.launch());
    task.waitUntilExit();

    ASSERT_EQ(task.terminationStatus(), 0);
    std::string expected;
    for (const auto& argument : arguments)
        expected += argument + "\n";
    EXPECT_EQ(readFile("out"), expected);
}

TEST_F(TaskTest, EnvironmentReplacesTheParentsWhenGiven)
{
    auto script = writeFile("print-environment",
        "#!/bin/sh\nprintf '%s|%s' \"$GREETING\" \"$HOME\" > " + shellQuoted((folder / "out").string()) + "\n",
        fs::perms::owner_all);
    Task task;
    task.setExecutablePath(script);
    // The map is the child's whole environment, not an addition to the parent's. HOME is therefore
    // unset in the script and nothing follows the bar in the output.
    task.setEnvironment({ { "GREETING", "hello there" } });
    ASSERT_TRUE(task.launch());
    task.waitUntilExit();

    EXPECT_EQ(readFile("out"), "hello there|");
}

TEST_F(TaskTest, ASignalEndingTheChildIsReportedAsSuch)
{
    // $$ is the script's own process number, so the shell is ended by SIGTERM and never gets to
    // exit with a status.
    auto script = writeFile("kill-self", "#!/bin/sh\nkill -TERM $$\n", fs::perms::owner_all);
    Task task;
    task.setExecutablePath(script);
    ASSERT_TRUE(task.launch());
    task.waitUntilExit();

    EXPECT_EQ(task.terminationReason(), Task::TerminationReason::UncaughtSignal);
    // After a signal the status holds the signal's number. The same number could be an ordinary
    // exit status, so the reason has to be read along with it.
    EXPECT_EQ(task.terminationStatus(), SIGTERM);
}

TEST_F(TaskTest, LaunchFailuresAreErrorValues)
{
    auto notExecutable = writeFile("plain", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
    // An unset path and an empty one are separate cases: with nullopt the setter is never called.
    // The bare name "true" fails although /bin/true exists, because the path is used as given.
    struct Case {
        const char* name;
        std::optional<std::string> path;
    } cases[] = {
        { "no executable set", std::nullopt },
        { "empty path", "" },
        { "missing file", (folder / "missing").string() },
        { "file without execute permission", notExecutable },
        { "a folder", folder.string() },
        { "a bare name is not searched for in PATH", "true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task;
        if (c.path)
            task.setExecutablePath(*c.path);
        auto launched = task.launch();
        ASSERT_FALSE(launched);
        EXPECT_FALSE(launched.error().message.empty());
        // A failed launch leaves the task as if it had never started: identifier 0, not running,
        // and a wait that returns instead of blocking. The status of -1 cannot be mistaken for an
        // exit status, which lies between 0 and 255.
        EXPECT_EQ(task.processIdentifier(), 0);
        EXPECT_FALSE(task.isRunning());
        task.waitUntilExit();
        EXPECT_EQ(task.terminationStatus(), -1);
    }
}

TEST_F(TaskTest, IsRunningUntilTheChildExits)
{
    // The child blocks reading a pipe until the test writes to it; nothing waits on time.
    auto fifo = (folder / "gate").string();
    // Opening a named pipe for reading blocks until something opens it for writing, so the script
    // cannot get past its read line before the test allows it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto script = writeFile("wait-for-gate", "#!/bin/sh\nread line < " + shellQuoted(fifo) + "\nexit 7\n", fs::perms::owner_all);
    Task task;
    task.setExecutablePath(script);
    ASSERT_TRUE(task.launch());

    EXPECT_TRUE(task.isRunning());
    EXPECT_EQ(task.terminationStatus(), -1);
    // Opening for writing waits in turn until the script has opened its end. The temporary stream
    // is flushed and closed at the end of the statement, and the newline completes the script's
    // read.
    std::ofstream(fifo) << "go\n";
    task.waitUntilExit();

    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.terminationStatus(), 7);
}

TEST_F(TaskTest, ATaskLaunchesOnlyOnce)
{
    Task task;
    task.setExecutablePath("/bin/true");
    ASSERT_TRUE(task.launch());
    auto pid = task.processIdentifier();

    // The refused second launch must not disturb the first child: its identifier stays, and its
    // exit status can still be collected below.
    EXPECT_FALSE(task.launch());
    EXPECT_EQ(task.processIdentifier(), pid);
    task.waitUntilExit();
    EXPECT_EQ(task.terminationStatus(), 0);
}

// The limit is what the caller gets back to: a child that never ends leaves the wait after it,
// still running, and one that ends in time is reaped with its status.
TEST_F(TaskTest, WaitWithATimeLimitReturnsWhileTheChildStillRuns)
{
    auto fifo = (folder / "gate").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto script = writeFile("wait-for-gate", "#!/bin/sh\nread line < " + shellQuoted(fifo) + "\nexit 3\n", fs::perms::owner_all);
    Task task;
    task.setExecutablePath(script);
    ASSERT_TRUE(task.launch());

    // False means the limit passed first. The child is neither ended nor reaped by this, so a
    // later wait can still collect its status.
    EXPECT_FALSE(task.waitUntilExit(0.05));
    EXPECT_TRUE(task.isRunning());

    std::ofstream(fifo) << "go\n";
    // The limit of 30 is only a ceiling. The script exits right after its read, so the wait
    // normally comes back long before that, with true.
    EXPECT_TRUE(task.waitUntilExit(30));
    EXPECT_EQ(task.terminationStatus(), 3);
}
