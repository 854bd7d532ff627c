/*
 * Checks the ASCII lowercasing and the splitting helper of base with tables of inputs and expected
 * results.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

TEST(Text, AsciiLowercaseLowersOnlyTheLettersAToZ)
{
    // Bytes outside A to Z, including those of multi-byte characters, must come back unchanged.
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        { "Cmd+Shift+A", "cmd+shift+a" },
        { "org.Mozilla.FIREFOX", "org.mozilla.firefox" },
        // The neighbours of A-Z and a-z in ASCII stay.
        { "@[`{", "@[`{" },
        // UTF-8 stays byte for byte: "ÄÖ" is not lowered.
        { "\xC3\x84\xC3\x96X", "\xC3\x84\xC3\x96x" },
        { "", "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(base::asciiLowercase(test.text), test.lowered) << test.text;
}

TEST(Text, NonEmptyPartsLeaveOutTheEmptyOnes)
{
    // Splitting "::a::b:" at each colon gives "", "", "a", "", "b" and ""; only "a" and "b" may
    // remain. Text without a separator is one part.
    const struct {
        const char* text;
        char separator;
        std::vector<std::string_view> parts;
    } cases[] = {
        { "/usr/local/share:/usr/share", ':', { "/usr/local/share", "/usr/share" } },
        { "::a::b:", ':', { "a", "b" } },
        { "/Applications//Mail.app/", '/', { "Applications", "Mail.app" } },
        { "", ':', {} },
        { ":", ':', {} },
        { "one", ':', { "one" } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(base::nonEmptyParts(test.text, test.separator), test.parts) << test.text;
}
