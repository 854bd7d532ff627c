// Runs the built `defaults` executable against a temporary VANTORY_ROOT.

#include "platform/foundation/Paths.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/common/Files.h"
#include "tests/common/Shell.h"
#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Runs the built command-line tool as a separate process and compares its standard output,
// standard error and exit status with literal text. A command goes through the shell with its
// streams redirected to files in the test's temporary root, and those files are read back into an
// Outcome. Tests use the plain runner where a failure or a redirection is expected, a stricter
// helper where a command must succeed, and a table of steps where later commands depend on domains
// written by earlier ones. Commands share state only through files, so their order matters. Some
// tests also open the stored files in this process, which checks the values without relying on the
// tool's printing.
struct Outcome {
    // Stays -1 when the command did not exit normally, a value no real exit status (0 to 255) can
    // have.
    int status { -1 };
    std::string out;
    std::string err;
};

std::string contents(const std::string& path)
{
    return testsupport::readWholeFile(path);
}

using testsupport::shellQuoted;

// GoogleTest builds a new fixture object for each test, so domains written by one test are not
// there for the next.
class DefaultsToolTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a missing executable is reported
    // once instead of as a series of wrong outputs.
    void SetUp() override
    {
        // CTest names the build folder; run by hand, the tool is found beside this binary's folder.
        const char* binary = std::getenv("VANTORY_BINARY_DIR");
        // The first parent_path drops the binary's own name and the other two climb two folders:
        // /b/tests/defaults/x gives /b. /proc/self/exe is the Linux link to the running
        // executable, so the working directory plays no part.
        auto build = binary ? fs::path(binary) : fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
        m_tool = (build / "desktop/defaults/defaults").string();
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool;
    }

    struct Redirect {
        // Reading /dev/null gives end of file at once, so a command that reads standard input does
        // not wait for a terminal.
        std::string input { "/dev/null" };
        // Where standard output goes instead of being captured.
        std::optional<std::string> output;
        // Distinguishes the capture files of commands run at the same time.
        std::string tag;
    };

    // Runs the tool under `timeout`, so that a command that would block fails instead.
    Outcome run(const std::vector<std::string>& arguments, const Redirect& redirect) const
    {
        // timeout exits with 124 when it has to end the command. The tests expect 0 or 1, so a
        // hang shows up as a wrong status.
        std::string command = "timeout 10 " + shellQuoted(m_tool);
        // Tests pass empty strings, quotes, backslashes and line breaks as arguments, so each one
        // is quoted by itself before it joins the shell's command line.
        for (const auto& argument : arguments)
            command += " " + shellQuoted(argument);
        auto out = m_root + "/.out" + redirect.tag;
        auto err = m_root + "/.err" + redirect.tag;
        command += " > " + shellQuoted(redirect.output.value_or(out)) + " 2> " + shellQuoted(err) + " < " + shellQuoted(redirect.input);
        int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit status: on Linux an exit with 1 comes
        // back as 256, which WEXITSTATUS turns into 1 again. With redirected output there is no
        // capture file to read, so out stays empty.
        Outcome outcome { WIFEXITED(status) ? WEXITSTATUS(status) : -1, redirect.output ? "" : contents(out), contents(err) };
        // When output went elsewhere this file does not exist; fs::remove then returns false and
        // does not throw. Removing both files also keeps a later command from being judged by old
        // text.
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }
    Outcome run(const std::vector<std::string>& arguments) const { return run(arguments, Redirect {}); }

    // A table of steps run in order: each command's standard output and exit status.
    struct Step {
        std::vector<std::string> command;
        std::string out;
        int status { 0 };
    };
    // Steps share one root, so a later step sees what earlier ones stored. The expectations are
    // not fatal: after a mismatch the remaining steps still run, and their failures may merely
    // follow from the first one.
    void runSteps(const std::vector<Step>& steps) const
    {
        for (const auto& step : steps) {
            std::string joined;
            for (const auto& argument : step.command)
                joined += argument + " ";
            // All steps fail at the same source lines below, so the trace with the command line is
            // what tells a reader which step went wrong.
            SCOPED_TRACE(joined);
            auto outcome = run(step.command);
            EXPECT_EQ(outcome.out, step.out);
            EXPECT_EQ(outcome.status, step.status) << outcome.err;
            // Success must leave standard error empty, and failure must print exactly one line,
            // counted by its newline. A message that spreads over two lines fails here even when
            // the status is right.
            if (step.status == 0)
                EXPECT_EQ(outcome.err, "");
            else
                EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
    }

    // Runs a command that must succeed and returns its output.
    std::string ok(const std::vector<std::string>& arguments) const
    {
        // The output is returned even if the expectations fail, so the caller's own comparison is
        // still made and reported.
        auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        return outcome.out;
    }

    // Holds for ordinary domain names only: the global domain and domains given as a path live in
    // other files, and their tests spell those out. The path is computed in the test process, so
    // it matches the tool's only while both resolve the same root.
    static std::string domainPath(const std::string& domain) { return preferencesPath() + "/" + domain + ".plist"; }

    std::string m_tool;
    // Must stay declared before m_root, which is built from it, because members are initialised in
    // the order of their declaration.
    testsupport::TemporaryRoot m_rootFolder { "defaults-tool" };
    std::string m_root = m_rootFolder.string();
};

} // namespace

// Writing, reading and asking for the type are three separate processes, so both value and type
// have to survive in the file. The cases reuse one key, which also shows that a value of one type
// can replace a value of another.
TEST_F(DefaultsToolTest, WritesEachTypeAndReadsItBack)
{
    struct Case {
        std::vector<std::string> write;
        const char* read;
        const char* type;
    };
    // Printed text does not settle the type: -float 3 prints as 3, just as an integer would, and
    // booleans print as 1 or 0. That is why each case names its type as well. Inside -array and
    // -dict a type flag stands before the one value it applies to, as in n -float 1.5. Hex digits
    // are taken in either case and printed in lower case, so 00fF10 becomes three bytes, 0x00ff10.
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
        // Names just the first argument, so two -bool cases carry the same trace.
        SCOPED_TRACE(test.write.front());
        std::vector<std::string> arguments { "write", "com.example.tool", "Key" };
        arguments.insert(arguments.end(), test.write.begin(), test.write.end());
        ok(arguments);
        EXPECT_EQ(ok({ "read", "com.example.tool", "Key" }), test.read);
        EXPECT_EQ(ok({ "read-type", "com.example.tool", "Key" }), std::string("Type is ") + test.type + "\n");
    }
}

// -float and an XML <real> read their text one way: what one takes the other takes, with the
// same value, and what one refuses the other refuses.
TEST_F(DefaultsToolTest, FloatAndXmlRealReadTheSameNumbers)
{
    // Key A gets its text through the flag and key B gets the same text as XML. The type of B is
    // asked for after nan because a string would print the same. Blanks around the number inside
    // the XML element are accepted. The last read shows that the refused zero left the earlier 2.5
    // in B.
    const std::vector<Step> steps {
        { { "write", "com.example.tool", "A", "-float", "inf" }, "", 0 },
        { { "read", "com.example.tool", "A" }, "inf\n", 0 },
        { { "write", "com.example.tool", "B", "<real>inf</real>" }, "", 0 },
        { { "read", "com.example.tool", "B" }, "inf\n", 0 },
        { { "write", "com.example.tool", "A", "-float", "-inf" }, "", 0 },
        { { "read", "com.example.tool", "A" }, "-inf\n", 0 },
        { { "write", "com.example.tool", "B", "<real>-inf</real>" }, "", 0 },
        { { "read", "com.example.tool", "B" }, "-inf\n", 0 },
        { { "write", "com.example.tool", "A", "-float", "nan" }, "", 0 },
        { { "read", "com.example.tool", "A" }, "nan\n", 0 },
        { { "write", "com.example.tool", "B", "<real>nan</real>" }, "", 0 },
        { { "read", "com.example.tool", "B" }, "nan\n", 0 },
        { { "read-type", "com.example.tool", "B" }, "Type is float\n", 0 },
        { { "write", "com.example.tool", "A", "-float", "+2.5" }, "", 0 },
        { { "read", "com.example.tool", "A" }, "2.5\n", 0 },
        { { "write", "com.example.tool", "B", "<real> +2.5 </real>" }, "", 0 },
        { { "read", "com.example.tool", "B" }, "2.5\n", 0 },
        { { "write", "com.example.tool", "A", "-float", "zero" }, "", 1 },
        { { "write", "com.example.tool", "B", "<real>zero</real>" }, "", 1 },
        { { "read", "com.example.tool", "B" }, "2.5\n", 0 },
    };
    runSteps(steps);
}

// Each command must fail with status 1, print nothing on standard output and leave the existing
// domain's file identical byte for byte.
TEST_F(DefaultsToolTest, BadInputChangesNothing)
{
    ok({ "write", "com.example.tool", "Pinned", "-array", "a" });
    // Name holds a string, so the -array-add and -dict-add cases have a value of the wrong type to
    // refuse.
    ok({ "write", "com.example.tool", "Name", "x" });
    auto before = contents(domainPath("com.example.tool"));

    // Several cases sit just past a limit. 99999999999999999999 is above the largest signed 64-bit
    // integer, 9223372036854775807, and 1e999 is above the largest double, about 1.8e308. The data
    // text abc has an odd number of hex digits. February had 29 days in 2024 and 28 in 2023, so
    // the 30th and the 29th do not exist there. The byte 0xff never occurs in UTF-8. A -dict needs
    // a value for each key, and a flag such as -int needs a value after it.
    const std::vector<std::vector<std::string>> cases = {
        { "write", "com.example.tool", "Key", "-intx", "3" },
        { "write", "com.example.tool", "Key", "-int", "abc" },
        { "write", "com.example.tool", "Key", "-int", "3.5" },
        { "write", "com.example.tool", "Key", "-int", "99999999999999999999" },
        { "write", "com.example.tool", "Key", "-float", "abc" },
        { "write", "com.example.tool", "Key", "-float", "1e999" },
        { "write", "com.example.tool", "Key", "<real>abc</real>" },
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
        { "write", "", "Key", "x" },
        { "write", ".hidden", "Key", "x" },
        { "write", std::string(201, 'd'), "Key", "x" },
        { "write", "com.example.tool", "Key", "(a," },
        { "write", "com.example.tool", "Key", "{a = 1}" },
        { "write", "com.example.tool", "Key", "<0f0>" },
        { "write", "com.example.tool", "Key", "<dict><key>a</key>" },
        { "write", "com.example.tool", "Key", "-date", "2024-02-30" },
        { "write", "com.example.tool", "Key", "-date", "2023-02-29" },
        { "write", "com.example.tool", "Key", "-date", "2024-01-01 24:00:00" },
        { "write", "com.example.tool", "Key", "-date", "2024-01-01 10:00:00 +0100x" },
        { "write", "com.example.tool", "Key", "-string", "\xff" },
        { "write", "com.example.tool", "Name", "-dict-add", "a", "b" },
        { "rename", "com.example.tool", "Absent", "New" },
        { "import", "com.example.tool", "/nonexistent/file.plist" },
        { "export", "com.example.missing", "-" },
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
        // Without any arguments the message may run over more than one line, so there only a
        // non-empty standard error is required.
        if (!arguments.empty()) {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        }
        // Compared after each case and not once at the end, so the trace names the command that
        // changed the file.
        EXPECT_EQ(contents(domainPath("com.example.tool")), before);
    }
    // Some cases name other domains, and none of those may have joined the listing.
    EXPECT_EQ(ok({ "domains" }), "com.example.tool\n");
}

// The message has the same form whether just the key or the whole domain is absent, and it names
// both.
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

// The first call finds no such key and starts an array; the second appends its two elements in
// argument order. The elements print in quotes because of the dot in them.
TEST_F(DefaultsToolTest, ArrayAddAppendsOrCreates)
{
    ok({ "write", "com.example.tool", "PinnedApps", "-array-add", "com.a" });
    ok({ "write", "com.example.tool", "PinnedApps", "-array-add", "com.b", "com.c" });
    EXPECT_EQ(ok({ "read", "com.example.tool", "PinnedApps" }), "(\n    \"com.a\",\n    \"com.b\",\n    \"com.c\"\n)\n");
}

TEST_F(DefaultsToolTest, DeleteAndDomains)
{
    // Domain b is written before a, so the expected listing shows sorted names and not the order
    // of creation.
    ok({ "write", "com.example.b", "One", "1" });
    ok({ "write", "com.example.b", "Two", "2" });
    ok({ "write", "com.example.a", "Key", "x" });
    EXPECT_EQ(ok({ "domains" }), "com.example.a, com.example.b\n");

    // With a key, delete removes one entry and the rest of the domain stays; without one, the
    // domain itself goes and leaves the listing.
    ok({ "delete", "com.example.b", "One" });
    EXPECT_EQ(ok({ "read", "com.example.b" }), "{\n    Two = 2;\n}\n");
    ok({ "delete", "com.example.b" });
    EXPECT_EQ(ok({ "domains" }), "com.example.a\n");
    // Without a domain, read prints one dictionary whose keys are the domain names.
    EXPECT_EQ(ok({ "read" }), "{\n    \"com.example.a\" =     {\n        Key = x;\n    };\n}\n");
}

// A failed read must leave the damaged file untouched, while a write succeeds on a fresh file and
// keeps the old bytes under a new name.
TEST_F(DefaultsToolTest, ADamagedDomainIsReadNeverAndSetAsideBeforeAWrite)
{
    fs::create_directories(preferencesPath());
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the tool starts.
    std::ofstream(domainPath("com.example.tool")) << "damaged";

    auto read = run({ "read", "com.example.tool" });
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(contents(domainPath("com.example.tool")), "damaged");

    auto write = run({ "write", "com.example.tool", "Key", "-int", "1" });
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(ok({ "read", "com.example.tool", "Key" }), "1\n");
    int setAside = 0;
    // The rest of the name after the prefix is not fixed here and directory order is unspecified,
    // so matches are counted. Exactly one is expected: neither the write nor the read after it may
    // add a second.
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
    // Declared before the store so that it is installed first and, as locals are destroyed in
    // reverse order, taken down last.
    testsupport::VirtualMainLoop mainLoop;
    UserDefaults defaults("com.example.tool");
    // The tool is started right after this call without a turn of the run loop, so the value must
    // already be visible to other processes when the call returns.
    defaults.setObjectForKey(0.6, "TerminatedAlpha");
    EXPECT_EQ(ok({ "read-type", "com.example.tool", "TerminatedAlpha" }), "Type is float\n");

    int calls = 0;
    auto token = defaults.observeKey("HidePinned", [&] { ++calls; });
    ok({ "write", "com.example.tool", "HidePinned", "-bool", "YES" });
    // The tool's write happened in another process, so the store is told to read the disk again.
    // The loop then runs until idle, so that callbacks queued on it have been made before they are
    // counted.
    defaults.reloadFromDisk();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(defaults.boolForKey("HidePinned"));
    // The key set in this process must survive both the tool's write to the same domain and the
    // reload.
    EXPECT_EQ(defaults.doubleForKey("TerminatedAlpha"), 0.6);
}

// A single value without a type flag is parsed: brackets, angle brackets and quotes lead to
// containers, data, XML or quoted strings, while a bare word stays a string, even 1. Text left
// over after a complete value is refused, as in (a) b. Nesting has a limit: 129 open parentheses
// are accepted and 130 refused, and 100000 open braces must end in an ordinary error, not a crash.
TEST_F(DefaultsToolTest, ValuesWithoutATypeAreReadAsPropertyListText)
{
    const std::string d = "com.example.text";
    // The escapes are UTF-16 units, so a character beyond U+FFFF takes two: d83d and de00 give
    // 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, stored in UTF-8 as f0 9f 98 80. The first half
    // alone is no character and is refused. \101 is octal for 65, the letter A. A string read by
    // itself prints raw, without quotes or escapes.
    runSteps({
        { { "write", d, "List", "(a, \"b c\", (nested))" }, "" },
        { { "read", d, "List" }, "(\n    a,\n    \"b c\",\n        (\n        nested\n    )\n)\n" },
        { { "write", d, "Map", "{a = 1; \"b-c\" = (x); }" }, "" },
        { { "read", d, "Map" }, "{\n    a = 1;\n    \"b-c\" =     (\n        x\n    );\n}\n" },
        { { "read-type", d, "Map" }, "Type is dictionary\n" },
        { { "write", d, "Bytes", "<00ff 10>" }, "" },
        { { "read", d, "Bytes" }, "{length = 3, bytes = 0x00ff10}\n" },
        { { "write", d, "Quoted", "\"two words\\n\\U00e9\"" }, "" },
        { { "read", d, "Quoted" }, "two words\n\xC3\xA9\n" },
        { { "read-type", d, "Quoted" }, "Type is string\n" },
        { { "write", d, "Plain", "1" }, "" },
        { { "read-type", d, "Plain" }, "Type is string\n" },
        { { "write", d, "Count", "<integer>3</integer>" }, "" },
        { { "read-type", d, "Count" }, "Type is integer\n" },
        { { "write", d, "Flag", "<true/>" }, "" },
        { { "read", d, "Flag" }, "1\n" },
        { { "write", d, "Broken", "(a, b" }, "", 1 },
        { { "read", d, "Broken" }, "", 1 },
        { { "write", d, "Deep", std::string(129, '(') + std::string(129, ')') }, "" },
        { { "write", d, "TooDeep", std::string(130, '(') + std::string(130, ')') }, "", 1 },
        { { "write", d, "TooDeep", std::string(100000, '{') }, "", 1 },
        { { "read-type", d, "Deep" }, "Type is array\n" },
        { { "write", d, "Escapes", "\"\\Ud83d\\Ude00 \\101\\t\\\"\"" }, "" },
        { { "read", d, "Escapes" }, "\xF0\x9F\x98\x80 A\t\"\n" },
        { { "write", d, "Lone", "\"\\Ud83d\"" }, "", 1 },
        { { "write", d, "Comments", "( a /* between */, b // to the end\n)" }, "" },
        { { "read", d, "Comments" }, "(\n    a,\n    b\n)\n" },
        { { "write", d, "Trailing", "(a) b" }, "", 1 },
    });
}

TEST_F(DefaultsToolTest, TextThatNoPropertyListHoldsIsRefusedWhereItIsRead)
{
    // The refusal points at the string in question, before anything is stored.
    const struct {
        std::string value;
        // Matched as part of standard error. Offsets count from 0 and point at the opening quote
        // of the string: in (ok, "a\0b") the quote is the sixth character, so offset 5.
        std::string message;
    } cases[] = {
        { "plain\xd6text", "The value cannot be stored in a property list: it holds bytes that are not UTF-8" },
        { "(ok, \"a\\0b\")", "a string holding a NUL character at offset 5" },
        { "{key = \"\\U0000\";}", "a string holding a NUL character at offset 7" },
        { "{\"\\000\" = x;}", "a string holding a NUL character at offset 1" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.value);
        auto outcome = run({ "write", "com.example.tool", "Key", test.value });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
    }
    // The domain had no file beforehand, so its absence shows that a refused value does not even
    // create an empty one.
    EXPECT_FALSE(fs::exists(domainPath("com.example.tool")));
}

TEST_F(DefaultsToolTest, ReadPrintsNestedContainersAsTheDockListIsPrinted)
{
    // The XML is passed as an untyped array element and is parsed like a single value, so a
    // dictionary is appended and not a string of markup.
    const std::string tile = "<dict><key>tile-data</key><dict><key>file-data</key><dict><key>_CFURLString</key>"
                             "<string>/Applications/Editor.app/</string><key>_CFURLStringType</key><integer>0</integer></dict>"
                             "<key>bundle-identifier</key><string>com.example.Editor</string><key>label</key><string>Editor</string>"
                             "</dict></dict>";
    // A nested container writes its line's indentation twice, once at the start of the line and
    // again before the opening bracket. The array element at indent 8 therefore opens after 16
    // spaces and closes after 8, and the key at indent 12 has 13 spaces between its equals sign
    // and the brace. Keys come out sorted, so file-data follows bundle-identifier although the
    // input has them the other way round. No line break ends this text, because a comma may
    // follow.
    const std::string entry = "                {\n"
                              "            \"tile-data\" =             {\n"
                              "                \"bundle-identifier\" = \"com.example.Editor\";\n"
                              "                \"file-data\" =                 {\n"
                              "                    \"_CFURLString\" = \"/Applications/Editor.app/\";\n"
                              "                    \"_CFURLStringType\" = 0;\n"
                              "                };\n"
                              "                label = Editor;\n"
                              "            };\n"
                              "        }";
    runSteps({
        { { "write", "com.example.dock", "persistent-apps", "-array-add", tile }, "" },
        { { "read", "com.example.dock" }, "{\n    \"persistent-apps\" =     (\n" + entry + "\n    );\n}\n" },
        { { "write", "com.example.dock", "persistent-apps", "-array-add", tile }, "" },
        { { "read", "com.example.dock" }, "{\n    \"persistent-apps\" =     (\n" + entry + ",\n" + entry + "\n    );\n}\n" },
    });
}

// Inside a container a string prints bare only if it consists of letters and digits, so Editor2
// stays bare while under_score, a.b and the empty string get quotes.
TEST_F(DefaultsToolTest, StringsAreQuotedAndEscapedUnlessLettersAndDigits)
{
    const std::string d = "com.example.quote";
    // The -string flag keeps these values from being parsed as property list text. Characters
    // outside ASCII print as UTF-16 escapes: c3 a9 is U+00E9 and takes one, while the four-byte
    // character takes two.
    runSteps({
        { { "write", d, "K", "-dict", "plain", "Editor2", "under_score", "a.b", "empty", "-string", "", "accent", "-string", "caf\xC3\xA9",
              "emoji", "-string", "\xF0\x9F\x98\x80", "escapes", "-string", "say \"hi\"\\\tnow" },
            "" },
        { { "read", d, "K" },
            "{\n"
            "    accent = \"caf\\U00e9\";\n"
            "    emoji = \"\\Ud83d\\Ude00\";\n"
            "    empty = \"\";\n"
            "    escapes = \"say \\\"hi\\\"\\\\\\tnow\";\n"
            "    plain = Editor2;\n"
            "    \"under_score\" = \"a.b\";\n"
            "}\n" },
    });
}

// Up to 24 bytes print in full; longer data shows its length, the first 16 bytes in groups of four
// and the last 8. At 25 bytes just one, 0x10, is left out.
TEST_F(DefaultsToolTest, LongDataIsShortened)
{
    std::string hex;
    // Each byte's value is its own position, so the printed groups show which part of the data
    // they come from.
    for (int byte = 0; byte < 100; ++byte) {
        // Room for two hex digits and the terminating null; the highest value here, 99, prints as
        // 63.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    // Two hex digits make one byte, so the prefixes of 48 and 50 digits are 24 and 25 bytes, the
    // two sides of the limit.
    runSteps({
        { { "write", "com.example.data", "Long", "-data", hex }, "" },
        { { "read", "com.example.data", "Long" }, "{length = 100, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 5c5d5e5f 60616263 }\n" },
        { { "write", "com.example.data", "Edge", "-data", hex.substr(0, 48) }, "" },
        { { "read", "com.example.data", "Edge" }, "{length = 24, bytes = 0x" + hex.substr(0, 48) + "}\n" },
        { { "write", "com.example.data", "Over", "-data", hex.substr(0, 50) }, "" },
        { { "read", "com.example.data", "Over" }, "{length = 25, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 11121314 15161718 }\n" },
    });
}

TEST_F(DefaultsToolTest, DatesDictAddAndArrayAdd)
{
    const std::string d = "com.example.types";
    // Dates are printed at +0000 whatever offset they were given with: 00:30 on 1 March at +0100
    // is 23:30 the day before, which is 29 February in 2024. A date without a time prints as
    // midnight. -dict-add replaces the keys it names and keeps the others, and each of the two
    // adding flags refuses a value of the other container type.
    runSteps({
        { { "write", d, "When", "-date", "2024-02-29 12:34:56 +0000" }, "" },
        { { "read", d, "When" }, "2024-02-29 12:34:56 +0000\n" },
        { { "read-type", d, "When" }, "Type is date\n" },
        { { "write", d, "When", "-date", "2024-03-01 00:30:00 +0100" }, "" },
        { { "read", d, "When" }, "2024-02-29 23:30:00 +0000\n" },
        { { "write", d, "When", "-date", "2024-03-01" }, "" },
        { { "read", d, "When" }, "2024-03-01 00:00:00 +0000\n" },
        { { "write", d, "Old", "-date", "0001-01-01 00:00:00 +0000" }, "" },
        { { "read", d, "Old" }, "0001-01-01 00:00:00 +0000\n" },
        { { "write", d, "Map", "-dict-add", "a", "1" }, "" },
        { { "write", d, "Map", "-dict-add", "b", "-int", "2", "a", "replaced" }, "" },
        { { "read", d, "Map" }, "{\n    a = replaced;\n    b = 2;\n}\n" },
        { { "write", d, "Map", "-array-add", "x" }, "", 1 },
        { { "write", d, "New", "-array-add", "-bool", "yes", "(inner)" }, "" },
        { { "read", d, "New" }, "(\n    1,\n        (\n        inner\n    )\n)\n" },
        { { "write", d, "New", "-dict-add", "a", "b" }, "", 1 },
    });
}

// The names -g, -globalDomain and NSGlobalDomain lead to the same data. The domains verb leaves it
// out and so prints an empty line at first, while read without a domain does include it.
TEST_F(DefaultsToolTest, TheGlobalDomainHasThreeNamesAndOneFile)
{
    runSteps({
        { { "write", "-g", "Locale", "en_GB" }, "" },
        { { "read", "NSGlobalDomain", "Locale" }, "en_GB\n" },
        { { "read", "-globalDomain", "Locale" }, "en_GB\n" },
        { { "write", "NSGlobalDomain", "Other", "-int", "1" }, "" },
        { { "read", "-g" }, "{\n    Locale = \"en_GB\";\n    Other = 1;\n}\n" },
        { { "domains" }, "\n" },
        { { "write", "com.example.app", "Key", "x" }, "" },
        { { "read" }, "{\n    NSGlobalDomain =     {\n        Locale = \"en_GB\";\n        Other = 1;\n    };\n"
                      "    \"com.example.app\" =     {\n        Key = x;\n    };\n}\n" },
        { { "delete", "-g", "Other" }, "" },
        { { "read", "-g", "Other" }, "", 1 },
    });
    EXPECT_TRUE(fs::is_regular_file(preferencesPath() + "/.GlobalPreferences.plist"));
    // A name taken literally as a domain would have left a file like this one or the next.
    EXPECT_FALSE(fs::exists(preferencesPath() + "/-g.plist"));
    EXPECT_FALSE(fs::exists(preferencesPath() + "/NSGlobalDomain.plist"));
}

TEST_F(DefaultsToolTest, ADomainMayBeThePathOfAPlistFile)
{
    // Written without the extension so that the steps can use both spellings; the tool adds .plist
    // when it is absent.
    auto path = m_root + "/elsewhere/settings";
    // Only this folder is made. The last step aims below a folder that does not exist, and must
    // fail without creating it.
    fs::create_directories(m_root + "/elsewhere");
    // Domains given as a path stay out of the listing, and a path that ends in a slash names no
    // file and is refused.
    runSteps({
        { { "write", path, "Key", "-int", "3" }, "" },
        { { "read", path + ".plist", "Key" }, "3\n" },
        { { "read", path }, "{\n    Key = 3;\n}\n" },
        { { "rename", path, "Key", "Renamed" }, "" },
        { { "read", path + ".plist" }, "{\n    Renamed = 3;\n}\n" },
        { { "domains" }, "\n" },
        { { "read", m_root + "/elsewhere/" }, "", 1 },
        { { "write", m_root + "/missing/folder/settings", "Key", "x" }, "", 1 },
    });
    EXPECT_TRUE(fs::is_regular_file(path + ".plist"));
    EXPECT_FALSE(fs::exists(m_root + "/missing"));
}

TEST_F(DefaultsToolTest, RenameExportImportFindAndHelp)
{
    const std::string d = "com.example.verbs";
    auto exported = m_root + "/exported.plist";
    // Order matters here: the second rename fails because the first took the key away, and the
    // import can bring the domain back because the exported file is outside it. find ignores case
    // and looks at domain names, keys and values, including strings inside arrays. A match prints
    // the key with its whole value, so Keep does not appear beside New, while a match on the
    // domain name prints the domain's content.
    runSteps({
        { { "write", d, "Old", "-array", "Editor", "com.example.Viewer" }, "" },
        { { "write", d, "Keep", "-int", "1" }, "" },
        { { "rename", d, "Old", "New" }, "" },
        { { "read", d }, "{\n    Keep = 1;\n    New =     (\n        Editor,\n        \"com.example.Viewer\"\n    );\n}\n" },
        { { "rename", d, "Old", "Other" }, "", 1 },
        { { "export", d, exported }, "" },
        { { "delete", d }, "" },
        { { "read", d }, "", 1 },
        { { "import", d, exported }, "" },
        { { "read", d, "Keep" }, "1\n" },
        { { "read-type", d, "New" }, "Type is array\n" },
        { { "write", "com.example.other", "Editor", "yes" }, "" },
        { { "find", "viewer" }, "Found 1 keys in domain 'com.example.verbs': {\n    New =     (\n        Editor,\n        \"com.example.Viewer\"\n    );\n}\n" },
        { { "find", "EDITOR" },
            "Found 1 keys in domain 'com.example.other': {\n    Editor = yes;\n}\n"
            "Found 1 keys in domain 'com.example.verbs': {\n    New =     (\n        Editor,\n        \"com.example.Viewer\"\n    );\n}\n" },
        { { "find", "example.other" }, "Found 1 keys in domain 'com.example.other': {\n    Editor = yes;\n}\n" },
        { { "find", "absent" }, "No domain, key, nor value containing 'absent'\n" },
    });
    EXPECT_TRUE(contents(exported).starts_with("<?xml")) << contents(exported);

    // Standard input and output stand in for a path.
    auto piped = run({ "export", d, "-" });
    EXPECT_EQ(piped.status, 0);
    // The file and the pipe must carry the same bytes, so nothing but the property list may go to
    // standard output.
    EXPECT_EQ(piped.out, contents(exported));
    std::ofstream(m_root + "/in.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Piped</key>"
                                           "<string>in</string></dict></plist>";
    auto imported = run({ "import", d, "-" }, Redirect { .input = m_root + "/in.plist", .output = std::nullopt, .tag = "" });
    EXPECT_EQ(imported.status, 0) << imported.err;
    // Import replaces the domain and does not merge into it: Keep and New, restored above, are
    // gone.
    EXPECT_EQ(ok({ "read", d }), "{\n    Piped = in;\n}\n");

    auto help = run({ "help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: defaults")) << help.out;
    // Only the presence of these words is checked, which leaves the wording of the help free to
    // change.
    for (const auto* verb : { "export", "import", "find", "rename", "-dict-add", "-date", "NSGlobalDomain" })
        EXPECT_NE(help.out.find(verb), std::string::npos) << verb;
}

// A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here. A tool
// that waited would be ended by timeout and fail the status check.
TEST_F(DefaultsToolTest, AFifoNamedLikeADomainIsAnErrorNotAHang)
{
    fs::create_directories(preferencesPath());
    ASSERT_EQ(::mkfifo(domainPath("com.example.fifo").c_str(), 0600), 0);
    auto expected = domainPath("com.example.fifo") + " is not a regular file";
    for (const auto& command : std::vector<std::vector<std::string>> {
             { "read", "com.example.fifo" },
             { "write", "com.example.fifo", "Key", "x" },
             { "import", "com.example.tool", domainPath("com.example.fifo") },
         }) {
        SCOPED_TRACE(command.front());
        auto outcome = run(command);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(expected), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    // The refused write must not have put a regular file in place of the FIFO.
    EXPECT_TRUE(fs::is_fifo(domainPath("com.example.fifo")));
}

// Setting a damaged file aside belongs to a write that goes through. These commands all fail, so
// the file must keep its name and its bytes.
TEST_F(DefaultsToolTest, ARefusedValueLeavesADamagedFileWhereItIs)
{
    fs::create_directories(preferencesPath());
    std::ofstream(domainPath("com.example.tool")) << "damaged";
    for (const auto& command : std::vector<std::vector<std::string>> {
             { "write", "com.example.tool", "Key", "-string", "\xff" },
             { "write", "com.example.tool", "Key", "\"\\U0000\"" },
             { "write", "com.example.tool", "Key", "-bool", "maybe" },
             { "rename", "com.example.tool", "Key", "Other" },
             { "delete", "com.example.tool", "Key" },
         }) {
        // Three of the commands share the verb write, so the last argument serves to tell them
        // apart.
        SCOPED_TRACE(command.back());
        EXPECT_EQ(run(command).status, 1);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(preferencesPath())) {
        // A lock file may remain beside the domain and is ignored. Any other extra entry, such as
        // a set-aside copy, fails the comparison below.
        if (!entry.path().string().ends_with(".lock"))
            names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string> { "com.example.tool.plist" }));
    EXPECT_EQ(contents(domainPath("com.example.tool")), "damaged");
}

// Writes to the Linux device /dev/full fail with ENOSPC, whose text ends the expected message.
// Buffered output may meet that error only when it is flushed, so a command must not report
// success before then.
TEST_F(DefaultsToolTest, OutputThatCannotBeWrittenFails)
{
    ok({ "write", "com.example.tool", "Key", "x" });
    for (const auto& command : std::vector<std::vector<std::string>> {
             { "read", "com.example.tool" }, { "read", "com.example.tool", "Key" }, { "domains" }, { "export", "com.example.tool", "-" }, { "help" } }) {
        SCOPED_TRACE(command.front());
        auto outcome = run(command, Redirect { .input = "/dev/null", .output = "/dev/full", .tag = "" });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "defaults: cannot write the output: No space left on device\n");
    }
}

// Two threads start processes that change the same domain at once. Adding a key or appending to
// the shared list changes a file that both writers use, so a process saving over a stale copy
// would drop the other's change and the final counts would fall short.
TEST_F(DefaultsToolTest, ParallelWritersLoseNothing)
{
    constexpr int keysPerWriter = 200;
    constexpr int appendsPerWriter = 50;
    auto writer = [&](char name) {
        for (int index = 0; index < keysPerWriter; ++index) {
            auto key = std::string(1, name) + std::to_string(index);
            std::vector<std::string> command { "write", "com.example.tool", key, "-int", std::to_string(index) };
            // The first 50 rounds append to the shared list here and write their own key further
            // down, so each writer runs 250 commands in all.
            if (index < appendsPerWriter)
                command = { "write", "com.example.tool", "List", "-array-add", key };
            // The writer's letter as tag keeps the two threads' capture files apart, since both
            // run in the same root.
            auto outcome = run(command, Redirect { .input = "/dev/null", .output = std::nullopt, .tag = std::string(1, name) });
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            if (index < appendsPerWriter) {
                outcome = run({ "write", "com.example.tool", key, "-int", std::to_string(index) }, Redirect { .input = "/dev/null", .output = std::nullopt, .tag = std::string(1, name) });
                EXPECT_EQ(outcome.status, 0) << outcome.err;
            }
        }
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    first.join();
    second.join();

    auto value = readPropertyListFile(domainPath("com.example.tool"));
    ASSERT_TRUE(value.ok());
    ASSERT_TRUE(value->isDictionary());
    // The writers' keys differ by their letter, so none overwrites another: 2 * 200 keys plus List
    // make 401.
    EXPECT_EQ(value->dictionary()->size(), 2u * keysPerWriter + 1);
    auto list = value->find("List");
    ASSERT_TRUE(list && list->isArray());
    // Each writer appended 50 elements, so 100 must be there; a lost append would not show in the
    // number of keys.
    EXPECT_EQ(list->array()->size(), 2u * appendsPerWriter);
}

// Changes saved beside the domain's file count at once for readers, and the next write merges them
// into the file and clears them away.
TEST_F(DefaultsToolTest, ChangesPendingBesideADomainAreReadAndMergedByTheNextWrite)
{
    // Kept has to exist in the main file, so that its pending removal has something to hide.
    ok({ "write", "com.example.tool", "Kept", "-int", "1" });
    // What a process left while another held the lock.
    ASSERT_TRUE(PreferencesFile("com.example.tool").savePending({ { "AppSwitchCount", 7 } }, { "Kept" }).ok());
    // The first two reads see the pending value and the pending removal before any write has
    // merged them. The write of a third key must then carry both along.
    runSteps({
        { { "read", "com.example.tool", "AppSwitchCount" }, "7\n" },
        { { "read", "com.example.tool", "Kept" }, "", 1 },
        { { "write", "com.example.tool", "ItemHold", "-float", "0.5" }, "" },
        { { "read", "com.example.tool" }, "{\n    AppSwitchCount = 7;\n    ItemHold = 0.5;\n}\n" },
    });
    // Reads the main file directly, because the tool's output would look the same if the changes
    // were still lying beside it.
    auto file = readPropertyListFile(domainPath("com.example.tool"));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(*file->dictionary(), (PlistDictionary { { "AppSwitchCount", 7 }, { "ItemHold", 0.5 } }));
    for (const auto& entry : fs::directory_iterator(preferencesPath()))
        EXPECT_EQ(entry.path().filename().string().find(".pending-"), std::string::npos) << entry.path();
}
