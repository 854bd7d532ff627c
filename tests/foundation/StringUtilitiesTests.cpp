/*
 * Checks the helpers that capitalise words and take paths apart, each against a table of inputs
 * and exact results. The loops use EXPECT_EQ with the input as the message, so a failing row names
 * itself and the later rows still run. The paths are plain text that no test creates on disk, and
 * the last test chains two helpers, tidying a path before its last component is taken.
 */
#include "platform/foundation/StringUtilities.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

struct Case {
    std::string input;
    std::string expected;
};

} // namespace

TEST(StringUtilitiesTest, CapitalizedMakesEachWordStartUpperCaseAndLowersTheRest)
{
    // Only white space starts a new word here: the M of 3dModeller is lowered because the digit
    // already began the word. In the last row the two UTF-8 bytes of é pass through unchanged and
    // count as the word's start, so LAN becomes lan.
    const Case cases[] = {
        { "photoEditor", "Photoeditor" },
        { "TextPad", "Textpad" },
        { "notes", "Notes" },
        { "NOTES", "Notes" },
        { "hello  wide\tworld\nagain", "Hello  Wide\tWorld\nAgain" },
        { " leading space", " Leading Space" },
        { "3dModeller", "3dmodeller" },
        { "", "" },
        { "\xc3\xa9LAN", "\xc3\xa9lan" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(capitalized(c.input), c.expected) << c.input;
}

TEST(StringUtilitiesTest, LastPathComponentIgnoresTrailingSlashes)
{
    const Case cases[] = {
        { "/Applications/Vantory.app", "Vantory.app" },
        { "/Applications/Vantory.app/", "Vantory.app" },
        { "/Applications/Vantory.app///", "Vantory.app" },
        { "Vantory.app", "Vantory.app" },
        { "/", "/" },
        { "///", "/" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastPathComponent(c.input), c.expected) << c.input;
}

TEST(StringUtilitiesTest, PathExtensionIsWhatFollowsTheLastDotOfTheLastComponent)
{
    // Only the last component is searched, so the dot of /folder.d/file does not count, and a dot
    // with nothing after it gives an empty extension.
    const Case cases[] = {
        { "com.example.notes", "notes" },
        { "com.example.photoEditor", "photoEditor" },
        { "/Applications/Vantory.app/", "app" },
        { "archive.tar.gz", "gz" },
        { "/folder.d/file", "" },
        { "nodot", "" },
        { "trailing.", "" },
        { "/", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathExtension(c.input), c.expected) << c.input;
}

TEST(StringUtilitiesTest, StandardizedPathRemovesDotsDuplicateAndTrailingSlashes)
{
    // A ".." takes away the component before it only in an absolute path, where it stops at the
    // root: "/../.." gives "/". In a relative path it stays, so "a/../b" is returned as it is.
    const Case cases[] = {
        { "/Applications/Vantory.app", "/Applications/Vantory.app" },
        { "/Applications//Vantory.app/", "/Applications/Vantory.app" },
        { "/Applications/./Vantory.app/.", "/Applications/Vantory.app" },
        { "/Applications/Vantory.app/Contents/..", "/Applications/Vantory.app" },
        { "/Users/user/../../Applications/Vantory.app", "/Applications/Vantory.app" },
        { "/../..", "/" },
        { "/", "/" },
        { "./Vantory.app/", "Vantory.app" },
        { "../Vantory.app", "../Vantory.app" },
        { "a/../b", "a/../b" },
        { ".", "." },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
}

TEST(StringUtilitiesTest, LastComponentOfAStandardizedLocationNamesTheBundle)
{
    EXPECT_EQ(lastPathComponent(standardizedPath("/Applications/Vantory.app/Contents/..")), "Vantory.app");
    EXPECT_EQ(lastPathComponent(standardizedPath("/Applications/Vantory.app/.")), "Vantory.app");
}
