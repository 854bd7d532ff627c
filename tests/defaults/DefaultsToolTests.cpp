// Runs the built `defaults` executable against a temporary VANTORY_ROOT.

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/common/Files.h"
#include "tests/common/Shell.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status { -1 };
    std::string out;
    std::string err;
};

std::string contents(const std::string& path)
{
    return testsupport::readWholeFile(path);
}

using testsupport::shellQuoted;

class DefaultsToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest names the build folder; run by hand, the tool is found beside this binary's folder.
        const char* binary = std::getenv("VANTORY_BINARY_DIR");
        auto build = binary ? fs::path(binary) : fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
        m_tool = (build / "desktop/defaults/defaults").string();
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool;
    }

    Outcome run(const std::vector<std::string>& arguments) const
    {
        std::string command = shellQuoted(m_tool);
        for (const auto& argument : arguments)
            command += " " + shellQuoted(argument);
        auto out = m_root + "/.out";
        auto err = m_root + "/.err";
        command += " > " + out + " 2> " + err + " < /dev/null";
        int status = std::system(command.c_str());
        Outcome outcome { WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err) };
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }

    // Runs a command that must succeed and returns its output.
    std::string ok(const std::vector<std::string>& arguments) const
    {
        auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        return outcome.out;
    }

    static std::string domainPath(const std::string& domain) { return preferencesPath() + "/" + domain + ".plist"; }

    std::string m_tool;
    testsupport::TemporaryRoot m_rootFolder { "defaults-tool" };
    std::string m_root = m_rootFolder.string();
};

} // namespace

TEST_F(DefaultsToolTest, WritesEachTypeAndReadsItBack)
{
    struct Case {
        std::vector<std::string> write;
        const char* read;
        const char* type;
    };
    const Case cases[] = {
        { { "plain" }, "plain\n", "string" },
        { { "-string", "two words" }, "two words\n", "string" },
        { { "-int", "-42" }, "-42\n", "integer" },
        { { "-integer", "7" }, "7\n", "integer" },
        { { "-float", "3" }, "3\n", "float" },
        { { "-float", "0.05" }, "0.05\n", "float" },
        { { "-bool", "YES" }, "1\n", "boolean" },
        { { "-boolean", "false" }, "0\n", "boolean" },
        { { "-bool", "0" }, "0\n", "boolean" },
        { { "-data", "00fF10" }, "{length = 3, bytes = 0x00ff10}\n", "data" },
        { { "-array", "a", "b c", "-int", "2" }, "(\n    a,\n    \"b c\",\n    2\n)\n", "array" },
        { { "-array" }, "(\n)\n", "array" },
        { { "-dict", "k", "v", "n", "-float", "1.5" }, "{\n    k = v;\n    n = 1.5;\n}\n", "dictionary" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.write.front());
        std::vector<std::string> arguments { "write", "com.example.tool", "Key" };
        arguments.insert(arguments.end(), test.write.begin(), test.write.end());
        ok(arguments);
        EXPECT_EQ(ok({ "read", "com.example.tool", "Key" }), test.read);
        EXPECT_EQ(ok({ "read-type", "com.example.tool", "Key" }), std::string("Type is ") + test.type + "\n");
    }
}

TEST_F(DefaultsToolTest, BadInputChangesNothing)
{
    ok({ "write", "com.example.tool", "Pinned", "-array", "a" });
    ok({ "write", "com.example.tool", "Name", "x" });
    auto before = contents(domainPath("com.example.tool"));

    const std::vector<std::vector<std::string>> cases = {
        { "write", "com.example.tool", "Key", "-intx", "3" },
        { "write", "com.example.tool", "Key", "-int", "abc" },
        { "write", "com.example.tool", "Key", "-int", "3.5" },
        { "write", "com.example.tool", "Key", "-int", "99999999999999999999" },
        { "write", "com.example.tool", "Key", "-float", "abc" },
        { "write", "com.example.tool", "Key", "-float", "nan" },
        { "write", "com.example.tool", "Key", "-bool", "maybe" },
        { "write", "com.example.tool", "Key", "-data", "abc" },
        { "write", "com.example.tool", "Key", "-data", "zz" },
        { "write", "com.example.tool", "Key", "-dict", "a" },
        { "write", "com.example.tool", "Key", "-dict", "a", "b", "c" },
        { "write", "com.example.tool", "Key", "-dict", "a", "-int" },
        { "write", "com.example.tool", "Key", "-array", "-int", "x" },
        { "write", "com.example.tool", "Key", "-array", "-unknown" },
        { "write", "com.example.tool", "Name", "-array-add", "b" },
        { "write", "com.example.tool", "Key" },
        { "write", "com.example.tool", "Key", "-int" },
        { "write", "com.example.tool" },
        { "write", "com.example.tool", "Key", "one", "two" },
        { "write", "../escape", "Key", "x" },
        { "delete", "com.example.tool", "Absent" },
        { "delete", "com.example.missing" },
        { "frobnicate" },
        {},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const auto& argument : arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(outcome.err.empty());
        if (!arguments.empty()) {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        }
        EXPECT_EQ(contents(domainPath("com.example.tool")), before);
    }
    EXPECT_FALSE(fs::exists(homePath() + "/Library/escape.plist"));
    EXPECT_EQ(ok({ "domains" }), "com.example.tool\n");
}

TEST_F(DefaultsToolTest, MissingKeysAndDomainsAreReported)
{
    ok({ "write", "com.example.tool", "Key", "x" });
    for (const auto& verb : { "read", "read-type" }) {
        auto outcome = run({ verb, "com.example.tool", "Absent" });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "The domain/default pair of (com.example.tool, Absent) does not exist\n");
        outcome = run({ verb, "com.example.none", "Key" });
        EXPECT_EQ(outcome.err, "The domain/default pair of (com.example.none, Key) does not exist\n");
    }
    EXPECT_EQ(run({ "read", "com.example.none" }).status, 1);
}

TEST_F(DefaultsToolTest, ArrayAddAppendsOrCreates)
{
    ok({ "write", "com.example.tool", "PinnedApps", "-array-add", "com.a" });
    ok({ "write", "com.example.tool", "PinnedApps", "-array-add", "com.b", "com.c" });
    EXPECT_EQ(ok({ "read", "com.example.tool", "PinnedApps" }), "(\n    com.a,\n    com.b,\n    com.c\n)\n");
}

TEST_F(DefaultsToolTest, DeleteAndDomains)
{
    ok({ "write", "com.example.b", "One", "1" });
    ok({ "write", "com.example.b", "Two", "2" });
    ok({ "write", "com.example.a", "Key", "x" });
    EXPECT_EQ(ok({ "domains" }), "com.example.a, com.example.b\n");

    ok({ "delete", "com.example.b", "One" });
    EXPECT_EQ(ok({ "read", "com.example.b" }), "{\n    Two = 2;\n}\n");
    ok({ "delete", "com.example.b" });
    EXPECT_EQ(ok({ "domains" }), "com.example.a\n");
    EXPECT_EQ(ok({ "read" }), "{\n    com.example.a = {\n        Key = x;\n    };\n}\n");
}

TEST_F(DefaultsToolTest, ADamagedDomainIsReadNeverAndSetAsideBeforeAWrite)
{
    fs::create_directories(preferencesPath());
    std::ofstream(domainPath("com.example.tool")) << "damaged";

    auto read = run({ "read", "com.example.tool" });
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(contents(domainPath("com.example.tool")), "damaged");

    auto write = run({ "write", "com.example.tool", "Key", "-int", "1" });
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(ok({ "read", "com.example.tool", "Key" }), "1\n");
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(preferencesPath())) {
        if (entry.path().filename().string().starts_with("com.example.tool.plist.damaged-")) {
            ++setAside;
            EXPECT_EQ(contents(entry.path().string()), "damaged");
        }
    }
    EXPECT_EQ(setAside, 1);
}

TEST_F(DefaultsToolTest, TheStoreFollowsTheToolAndTheToolReadsTheStore)
{
    RunLoop::setMain(std::make_shared<RunLoop>(std::make_shared<VirtualClock>()));
    UserDefaults defaults("com.example.tool");
    defaults.setObjectForKey(0.6, "TerminatedAlpha");
    EXPECT_EQ(ok({ "read-type", "com.example.tool", "TerminatedAlpha" }), "Type is float\n");

    int calls = 0;
    auto token = defaults.observeKey("HidePinned", [&] { ++calls; });
    ok({ "write", "com.example.tool", "HidePinned", "-bool", "YES" });
    defaults.reloadFromDisk();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(defaults.boolForKey("HidePinned"));
    EXPECT_EQ(defaults.doubleForKey("TerminatedAlpha"), 0.6);
}
