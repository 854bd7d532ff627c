/*
 * Checks the two UTF-8 helpers against tables of byte sequences: isValidUtf8 must accept only
 * well-formed text, and appendUtf8 must write a code point in its shortest form. The second test
 * also passes what it appended to the validator, so the two have to agree.
 */
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_view_literals;

TEST(Utf8, AcceptsWellFormedTextOnly)
{
    struct Case {
        const char* name;
        // A string_view made with the sv suffix takes its length from the literal, so text with a
        // NUL inside is checked to its end.
        std::string_view text;
        bool valid;
    } cases[] = {
        { "empty", ""sv, true },
        { "ASCII with a NUL", "a\0b"sv, true },
        { "two, three and four bytes", "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"sv, true },
        { "largest code point", "\xF4\x8F\xBF\xBF"sv, true },
        { "lone continuation byte", "\x80"sv, false },
        { "lead byte at the end", "a\xC3"sv, false },
        { "three-byte form cut short", "\xE2\x9C"sv, false },
        { "continuation replaced by ASCII", "\xE2\x9Cx"sv, false },
        { "overlong slash", "\xC0\xAF"sv, false },
        { "overlong three-byte form", "\xE0\x9F\xBF"sv, false },
        { "overlong four-byte form", "\xF0\x8F\xBF\xBF"sv, false },
        { "surrogate", "\xED\xA0\x80"sv, false },
        { "above U+10FFFF", "\xF4\x90\x80\x80"sv, false },
        { "five-byte lead", "\xF8\x88\x80\x80\x80"sv, false },
        { "byte 0xFF", "\xFF"sv, false },
    };
    // The overlong forms decode to values that fit in fewer bytes: E0 9F BF gives 0x7FF, which two
    // bytes can hold. ED A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000, one
    // past the largest code point.
    for (const auto& c : cases)
        EXPECT_EQ(platform::isValidUtf8(c.text), c.valid) << c.name;
}

TEST(Utf8, AppendsEachCodePointInTheShortestForm)
{
    // The pairs lie on either side of each change in length. For 0x80 the upper bits give 2,
    // making C2, and the lower six bits give 0, making 80.
    struct Case {
        char32_t codePoint;
        std::string_view encoded;
    } cases[] = {
        { 0x0, "\0"sv },
        { 0x7F, "\x7F"sv },
        { 0x80, "\xC2\x80"sv },
        { 0x7FF, "\xDF\xBF"sv },
        { 0x800, "\xE0\xA0\x80"sv },
        { 0xFFFF, "\xEF\xBF\xBF"sv },
        { 0x10000, "\xF0\x90\x80\x80"sv },
        { 0x10FFFF, "\xF4\x8F\xBF\xBF"sv },
    };
    for (const auto& c : cases) {
        // Starts with a character in place, to show that the function adds to the string and does
        // not replace it.
        std::string out = "x";
        platform::appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + std::string(c.encoded)) << std::hex << static_cast<unsigned>(c.codePoint);
        EXPECT_TRUE(platform::isValidUtf8(out));
    }
}
