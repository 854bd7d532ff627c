/*
 * Feeds StringsFile::parse() bytes held in memory and compares the resulting table, covering
 * syntax, encodings, empty input and damaged input. The result is tested for success before its
 * value or error is read. Keys and values come out as UTF-8 whatever the input's encoding. The
 * last test asks readFile() for a path that does not exist.
 */
#include "platform/foundation/StringsFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// Encodes text as UTF-16 bytes behind a byte order mark. Characters beyond 16 bits are already
// surrogate pairs in the view, so the units can be written one by one.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8);
        char low = static_cast<char>(unit & 0xFF);
        // For U+2605 this appends 26 05 in big endian and 05 26 in little endian. The braces build
        // a string of exactly two chars, so the zero half of an ASCII letter is kept.
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }
    return bytes;
}

} // namespace

TEST(StringsFileTest, ParsesEntriesCommentsAndEscapes)
{
    // A raw literal, so the backslashes reach the parser. The two \U escapes form one surrogate
    // pair, D83D and DE00, giving U+1F600; \101 is octal for 65, "A". An unknown escape such as \q
    // yields just its letter.
    auto table = StringsFile::parse(R"(/* Settings window
   title, "quoted" in a comment; = */
"SETTINGS_TAB" = "Settings";
// a line comment with "quotes" = ;
"Quit"="Quit \"%@\"";   "Tab\tNew" = "line one\nline two\\";
"Star" = "\U2605 \u00e9";
"Emoji" = "\UD83D\UDE00";
"Octal" = "\101\102";
"Other" = "it\'s \q";
Unquoted_key.1 = bare/value:2;
"Alone";
"Twice" = "first"; "Twice" = "second";
"Empty" = "";
"Spread"
  =
  /* between */ "out";)");
    ASSERT_TRUE(table) << table.error().message;

    // A key without a value stands for itself, and for a repeated key the later entry wins.
    StringsTable expected {
        { "SETTINGS_TAB", "Settings" },
        { "Quit", "Quit \"%@\"" },
        { "Tab\tNew", "line one\nline two\\" },
        { "Star", "\xE2\x98\x85 \xC3\xA9" },
        { "Emoji", "\xF0\x9F\x98\x80" },
        { "Octal", "AB" },
        { "Other", "it's q" },
        { "Unquoted_key.1", "bare/value:2" },
        { "Alone", "Alone" },
        { "Twice", "second" },
        { "Empty", "" },
        { "Spread", "out" },
    };
    EXPECT_EQ(table.value(), expected);
}

TEST(StringsFileTest, ReadsEveryEncodingWithItsByteOrderMark)
{
    // The same content as the UTF-8 literal below. The last character takes two UTF-16 units, so
    // the decoder must join them to give four UTF-8 bytes.
    std::u16string text = u"\"K\u00e9y\" = \"\u2605 \U0001F600\";";
    std::string utf8 = "\"K\xC3\xA9y\" = \"\xE2\x98\x85 \xF0\x9F\x98\x80\";";
    StringsTable expected { { "K\xC3\xA9y", "\xE2\x98\x85 \xF0\x9F\x98\x80" } };

    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "UTF-8 without a mark", utf8 },
        { "UTF-8 with a mark", "\xEF\xBB\xBF" + utf8 },
        { "UTF-16 little endian", utf16(text, false) },
        { "UTF-16 big endian", utf16(text, true) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = StringsFile::parse(c.bytes);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(table.value(), expected);
    }
}

TEST(StringsFileTest, EmptyOrCommentOnlyTablesAreEmpty)
{
    // A byte order mark with nothing after it counts as an empty table, not as damage.
    for (std::string_view bytes : { "", "   \n\t", "/* nothing */ // here", "\xEF\xBB\xBF", "\xFF\xFE" }) {
        auto table = StringsFile::parse(bytes);
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_TRUE(table->empty());
    }
}

TEST(StringsFileTest, DamagedTablesGiveAnErrorNamingTheLine)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // Rows with zero bytes use the s suffix or an explicit length, since a plain literal would
        // end at the first zero.
        std::string bytes;
        const char* line;
    } cases[] = {
        { "missing semicolon", "\"A\" = \"a\"\n\"B\" = \"b\";", "line 2" },
        { "missing value", "\"A\" = ;", "line 1" },
        { "unterminated string", "\"A\" = \"a;\n", "line 2" },
        { "unterminated comment", "\n\n/* open", "line 3" },
        { "stray character", "\"A\" = \"a\";\n#", "line 2" },
        { "short \\U escape", "\"A\" = \"\\U12\";", "line 1" },
        { "lone high surrogate escape", "\"A\" = \"\\UD83D\";", "line 1" },
        { "lone low surrogate escape", "\"A\" = \"\\UDE00x\";", "line 1" },
        { "NUL escape", "\"A\" = \"\\U0000\";", "line 1" },
        { "backslash at the end", "\"A\" = \"\\", "line 1" },
        { "NUL in a value", "\"A\" = \"a\0b\";"s, "line 1" },
        { "escaped NUL", "\n\"A\" = \"\\\0\";"s, "line 2" },
        { "UTF-16 NUL in a key", "\xFF\xFE\"\0\0\0\"\0;\0"s, "line 1" },
        { "invalid UTF-8", "\"A\" = \"\xC3\x28\";", nullptr },
        { "overlong UTF-8", "\"A\" = \"\xC0\xAF\";", nullptr },
        { "odd UTF-16 length", std::string("\xFF\xFE\x41", 3), nullptr },
        { "unpaired UTF-16 surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = StringsFile::parse(c.bytes);
        ASSERT_FALSE(table);
        if (c.line) {
            EXPECT_NE(table.error().message.find(c.line), std::string::npos) << table.error().message;
        }
    }
}

TEST(StringsFileTest, ReadingAMissingFileIsAnError)
{
    auto table = StringsFile::readFile("/nonexistent/Localizable.strings");
    ASSERT_FALSE(table);
    // The message must carry the path, so that whoever sees it can tell which file could not be
    // read.
    EXPECT_NE(table.error().message.find("/nonexistent/Localizable.strings"), std::string::npos);
}
