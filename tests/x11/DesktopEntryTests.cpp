/*
 * Table-driven checks of the desktop entry parser, from single Exec lines up to whole files, the
 * UTF-8 check and the id made from a path. Good input is compared with the exact words or fields
 * expected. Bad input has to fail with a message holding a given piece of text, so the messages
 * can grow but these pieces have to stay. No test touches the file system: the text and the path
 * are passed in as strings.
 */
#include "desktop/x11/DesktopEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop::x11 {
namespace {

struct ExecCase {
    const char* exec;
    std::vector<std::string> arguments;
};

TEST(DesktopEntryExec, WordsQuotesAndFieldCodes)
{
    // The C++ escapes come off first: the literal with \\\"hi\\\" holds \"hi\" in the Exec line
    // and ends as "hi" in the argument. A field code standing as its own word disappears with that
    // word, so "viewer %f --flag" gives two arguments and not three. An empty pair of quotes does
    // stay, as an empty argument, and %% becomes a single percent sign.
    const ExecCase cases[] = {
        { "xclock", { "xclock" } },
        { "xterm -e top", { "xterm", "-e", "top" } },
        { "  xterm\t-fg  white ", { "xterm", "-fg", "white" } },
        { "gimp %U", { "gimp" } },
        { "viewer %f --flag", { "viewer", "--flag" } },
        { "app %i %c %k %F %u %d %D %n %N %v %m", { "app" } },
        { "echo 100%%", { "echo", "100%" } },
        { "\"/opt/My App/run\" --go", { "/opt/My App/run", "--go" } },
        { "\"say \\\"hi\\\"\" x", { "say \"hi\"", "x" } },
        { "sh -c \"echo \\$HOME \\`id\\` \\\\\"", { "sh", "-c", "echo $HOME `id` \\" } },
        { "app \"\"", { "app", "" } },
        { "app \"semi;colon|pipe>file\"", { "app", "semi;colon|pipe>file" } },
    };
    for (const auto& item : cases) {
        auto parsed = parseExec(item.exec);
        // The assertion leaves the test on failure, so the result is dereferenced below only when
        // it holds a value.
        ASSERT_TRUE(parsed) << item.exec << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, item.arguments) << item.exec;
    }
}

TEST(DesktopEntryExec, ShellSyntaxUnknownCodesAndBadQuotesAreRefused)
{
    // The same character can fail for different reasons: $ outside quotes is shell syntax, while
    // inside quotes it only lacks its backslash. A quoted part has to be the whole word, so "a"b
    // is refused. The line "%f" is well formed, but dropping the field code leaves no word to run,
    // and it ends like the empty line.
    const struct {
        const char* exec;
        const char* says;
    } cases[] = {
        { "xterm; rm -rf /tmp/x", "shell syntax" },
        { "app | tee log", "shell syntax" },
        { "app > out", "shell syntax" },
        { "app < in", "shell syntax" },
        { "app &", "shell syntax" },
        { "$(id)", "shell syntax" },
        { "`id`", "shell syntax" },
        { "app *.txt", "shell syntax" },
        { "~/bin/app", "shell syntax" },
        { "app 'quoted'", "shell syntax" },
        { "app \\ escaped", "shell syntax" },
        { "app #comment", "shell syntax" },
        { "app (sub)", "shell syntax" },
        { "app=1 x\"y\"", "shell syntax" },
        { "app %x", "unknown field code %x" },
        { "app %", "lone %" },
        { "\"unterminated", "unterminated quote" },
        { "\"a\"b", "not a whole word" },
        { "sh -c \"echo $HOME\"", "unescaped $" },
        { "sh -c \"echo `id`\"", "unescaped `" },
        { "sh -c \"a\\nb\"", "unknown escape" },
        { "%f", "no program" },
        { "", "no program" },
        { "   ", "no program" },
    };
    for (const auto& item : cases) {
        auto parsed = parseExec(item.exec);
        ASSERT_FALSE(parsed) << item.exec;
        EXPECT_NE(parsed.error().message.find(item.says), std::string::npos) << item.exec << ": " << parsed.error().message;
    }
}

TEST(DesktopEntryFile, ReadsTheEntryGroupUntranslated)
{
    // The traps are all about the key Name: the translated Name[de] comes first, the plain one has
    // blanks around the equals sign, a second plain one follows, and another group has its own.
    // Only "Clock" may come out. The same holds for Exec, which the later group repeats.
    auto entry = DesktopEntry::parse(
        "# a comment\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name[de]=Uhr\n"
        "Name = Clock\n"
        "Icon=clock-icon\n"
        "Exec=xclock -update 1 %U\n"
        "StartupWMClass=XClock\n"
        "Path=/tmp\n"
        "Comment=Tells\\sthe\\ttime\\\\now\n"
        "X-Extra=kept\n"
        "Name=Second\n"
        "\n"
        "[Desktop Action other]\n"
        "Name=Other\n"
        "Exec=other\n",
        "org.example.Clock", "/data/applications/org.example.Clock.desktop");
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->id, "org.example.Clock");
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Clock");
    EXPECT_EQ(entry->icon, "clock-icon");
    EXPECT_EQ(entry->command, (std::vector<std::string> { "xclock", "-update", "1" }));
    EXPECT_EQ(entry->startupWMClass, "XClock");
    EXPECT_EQ(entry->workingDirectory, "/tmp");
    // In the file the value holds \s, \t and a doubled backslash, which become a blank, a tab and
    // one backslash.
    EXPECT_EQ(entry->keys.at("Comment"), "Tells the\ttime\\now");
    EXPECT_EQ(entry->keys.at("X-Extra"), "kept");
    EXPECT_FALSE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);
    EXPECT_FALSE(entry->terminal);
}

TEST(DesktopEntryFile, StringEscapesComeBeforeTheExecRules)
{
    // In the file "\\\\" is two backslashes after the string rules, one inside the quotes after
    // the Exec rules; "\s" is a blank that splits words.
    auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nExec=app\\sfirst \"back\\\\\\\\slash\"\n", "a", "/a.desktop");
    ASSERT_TRUE(entry) << entry.error().message;
    // The order matters for \s: read by the Exec rules first, a backslash outside quotes would be
    // refused as shell syntax, and "app" and "first" would never be split.
    EXPECT_EQ(entry->command, (std::vector<std::string> { "app", "first", "back\\slash" }));
}

TEST(DesktopEntryFile, FlagsAreReadAsTheyStand)
{
    // Parsing succeeds with every flag set. The parser only reports them, and leaving such an
    // entry out of the catalogue is left to the index.
    auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nExec=a\nNoDisplay=true\nHidden=true\nTerminal=true\n", "a", "/a.desktop");
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_TRUE(entry->hidden);
    EXPECT_TRUE(entry->terminal);
}

TEST(DesktopEntryFile, DamagedEntriesAreRefusedWithAReason)
{
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        { "[Desktop Entry]\nName=Caf\xe9\nExec=a\n", "not UTF-8" },
        { "[Desktop Entry]\nName=\xc0\xaf\nExec=a\n", "not UTF-8" },
        { "[Desktop Entry]\nName=\xed\xa0\x80\nExec=a\n", "not UTF-8" },
        { "[Desktop Entry]\nName=\xf4\x90\x80\x80\nExec=a\n", "not UTF-8" },
        { "[Other]\nName=A\n[Desktop Entry]\nName=A\nExec=a\n", "first group is not [Desktop Entry]" },
        { "Name=A\n[Desktop Entry]\n", "a key before [Desktop Entry]" },
        { "[Desktop Entry]\nType=Application\nExec=a\n", "no Name" },
        { "[Desktop Entry]\nType=Application\nName=A\n", "no Exec" },
        { "[Desktop Entry]\nType=Application\nName=A\nExec=a; reboot\n", "shell syntax" },
        { "[Desktop Entry]\nType=Application\nName=A\nExec=a %z\n", "unknown field code %z" },
        { "[Desktop Entry]\nName=A\njust words\n", "line 3: neither a key, a group nor a comment" },
        { "[Desktop Entry\nName=A\n", "without ]" },
        { "[Desktop Entry]\nNa me=A\n", "characters other than" },
        { "", "no [Desktop Entry] group" },
        { "[Desktop Entry]\nName=A\nExec=a\n" + std::string(64 * 1024, '#'), "larger than 65536 bytes" },
    };
    for (const auto& item : cases) {
        auto entry = DesktopEntry::parse(item.text, "a", "/a.desktop");
        ASSERT_FALSE(entry) << item.says;
        EXPECT_NE(entry.error().message.find(item.says), std::string::npos) << entry.error().message;
    }
}

TEST(DesktopEntryFile, ValidUTF8IsAccepted)
{
    // The last two are edges: ef bf bf is U+FFFF, the highest three-byte value, and f4 8f bf bf is
    // U+10FFFF, the highest code point of all.
    const char* texts[] = { "", "plain", "Caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf" };
    for (const char* text : texts)
        EXPECT_TRUE(isValidUTF8(text)) << text;
    // In order: a continuation byte alone, two sequences cut short, two overlong forms, a
    // five-byte form and a byte that never occurs in UTF-8.
    const char* invalid[] = { "\x80", "\xc3", "\xe2\x82", "\xc1\xbf", "\xe0\x80\xaf", "\xf8\x88\x80\x80\x80", "\xff" };
    for (const char* text : invalid)
        EXPECT_FALSE(isValidUTF8(text)) << text;
}

TEST(DesktopEntryFile, IdIsTheRelativePathWithDashes)
{
    // An id needs a path below the given folder, the suffix .desktop and something in front of
    // that suffix. ".desktop" alone would leave an empty id, so it gives nullopt.
    EXPECT_EQ(DesktopEntry::idFor("/d/applications", "/d/applications/xterm.desktop"), "xterm");
    EXPECT_EQ(DesktopEntry::idFor("/d/applications", "/d/applications/org/example/Clock.desktop"), "org-example-Clock");
    EXPECT_EQ(DesktopEntry::idFor("/d/applications", "/d/applications/readme.txt"), std::nullopt);
    EXPECT_EQ(DesktopEntry::idFor("/d/applications", "/d/applications/.desktop"), std::nullopt);
    EXPECT_EQ(DesktopEntry::idFor("/d/applications", "/elsewhere/x.desktop"), std::nullopt);
}

} // namespace
} // namespace desktop::x11
