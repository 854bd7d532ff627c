// How Vantory waits for Lampwick: for as long as a slow helper takes, on every kernel, and a
// helper given up on is still reaped when it ends.
#include "tests/app/SwitcherFixture.h"

#include "platform/foundation/Task.h"
#include "platform/foundation/TestingHooks.h"
#include "tests/common/Shell.h"
#include "tests/common/TemporaryRoot.h"
#include "touchbar/TestingHooks.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace lampwicktest {
namespace {

namespace fs = std::filesystem;
using platform::Task;
using testsupport::shellQuoted;

// Descriptors switched off for the length of a test, as on a kernel without pidfd_open.
struct WithoutProcessDescriptors {
    explicit WithoutProcessDescriptors(bool disabled) { platform::setProcessDescriptorsDisabledForTesting(disabled); }
    ~WithoutProcessDescriptors() { platform::setProcessDescriptorsDisabledForTesting(false); }
};

// Whether the process is gone altogether: neither running nor left as a zombie. Asks for up to
// a minute, so a slow machine has time to reap it; a zombie that nobody reaps stays for good.
bool vanishes(pid_t pid)
{
    for (int attempt = 0; attempt < 6000; ++attempt) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string writeScript(const testsupport::TemporaryRoot& root, const std::string& name, const std::string& body)
{
    return root.write(name, "#!/bin/sh\n" + body, fs::perms::owner_all).string();
}

class TimedWait : public ::testing::TestWithParam<bool> {
protected:
    testsupport::TemporaryRoot root { "lampwick-wait" };
};

TEST_P(TimedWait, AChildThatTakesAWhileIsWaitedForAndItsStatusRead)
{
    WithoutProcessDescriptors mode(GetParam());
    Task task;
    task.setExecutablePath(writeScript(root, "slow", "sleep 1\nexit 4\n"));
    ASSERT_TRUE(task.launch());

    EXPECT_TRUE(task.waitUntilExit(60));
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.terminationStatus(), 4);
}

TEST_P(TimedWait, AChildGivenUpOnIsReapedWhenItEndsLater)
{
    WithoutProcessDescriptors mode(GetParam());
    auto gate = (root.path() / "gate").string();
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    pid_t pid = 0;
    {
        Task task;
        task.setExecutablePath(writeScript(root, "hangs", "read line < " + shellQuoted(gate) + "\n"));
        ASSERT_TRUE(task.launch());
        pid = task.processIdentifier();
        EXPECT_FALSE(task.waitUntilExit(0.05));
        EXPECT_TRUE(task.isRunning());
    }
    EXPECT_EQ(::kill(pid, 0), 0) << "still running after the wait gave up";

    std::ofstream(gate) << "go\n";

    EXPECT_TRUE(vanishes(pid)) << "left as a zombie";
}

INSTANTIATE_TEST_SUITE_P(Kernels, TimedWait, ::testing::Values(false, true),
    [](const auto& row) { return row.param ? std::string("WithoutProcessDescriptors") : std::string("WithProcessDescriptors"); });

class WarmUp : public apptest::SwitcherTest {
protected:
    void installLampwick(const std::string& body)
    {
        desktop.writeFile("Applications/Vantory.app/Contents/MacOS/Lampwick", "#!/bin/sh\n" + body);
        fs::permissions(lampwickPath(), fs::perms::owner_all, fs::perm_options::add);
    }
};

// Six seconds: longer than a start on a loaded machine may take, and than the launch once
// waited; without process descriptors, where the wait once returned at once.
TEST_F(WarmUp, ALampwickThatIsMerelySlowIsWaitedForWithoutProcessDescriptors)
{
    WithoutProcessDescriptors mode(true);
    auto done = root() + "/lampwick-done";
    installLampwick("sleep 6\ntouch " + shellQuoted(done) + "\n");

    launchVantory();

    EXPECT_TRUE(fs::exists(done)) << "the launch went on before Lampwick had ended";
    EXPECT_TRUE(vantory::controlStripItem());
}

TEST_F(WarmUp, AHungLampwickIsLeftBehindAndReapedWhenItEnds)
{
    vantory::setLampwickTimeLimitForTesting(0.2);
    auto gate = root() + "/lampwick-gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto pidFile = root() + "/lampwick-pid";
    installLampwick("echo $$ > " + shellQuoted(pidFile) + "\nread line < " + shellQuoted(gate) + "\n");

    launchVantory();

    EXPECT_TRUE(vantory::controlStripItem());
    EXPECT_TRUE(driver.shownBar());
    pid_t pid = 0;
    for (int attempt = 0; attempt < 6000 && pid <= 0; ++attempt) {
        std::ifstream(pidFile) >> pid;
        if (pid <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "Lampwick is not ended by the warm-up";
    std::ofstream(gate) << "go\n";
    EXPECT_TRUE(vanishes(pid)) << "left as a zombie";
}

} // namespace
} // namespace lampwicktest
