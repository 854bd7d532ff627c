/*
 * Runs two tables of cases, one through stringWithFormat and one through localizedStandardCompare,
 * and checks each result against a literal. Each row is streamed into the failure message, so a
 * failing case names itself.
 */
#include "platform/appkit/StringFormat.h"

#include <gtest/gtest.h>

using platform::stringWithFormat;

TEST(StringFormat, FillsThePlaceholdersThatStringTablesUse)
{
    // A placeholder without an argument gives nothing, so "[%d]" becomes "[]", while %x and %s
    // stay as written even when an argument is supplied. Positions count from 1.
    const struct {
        const char* format;
        std::vector<platform::FormatArgument> arguments;
        const char* expected;
    } cases[] = {
        { "%d switches", { std::int64_t { 15 } }, "15 switches" },
        { "%ld, %lld, %i, %u", { std::int64_t { 1 }, std::int64_t { 2 }, std::int64_t { 3 }, std::int64_t { 4 } }, "1, 2, 3, 4" },
        { "Last check was %@", { std::string("yesterday") }, "Last check was yesterday" },
        { "%2$@ before %1$@", { std::string("one"), std::string("two") }, "two before one" },
        { "100%% of %d", { std::int64_t { 7 } }, "100% of 7" },
        { "an argument of the other kind: %@", { std::int64_t { 9 } }, "an argument of the other kind: 9" },
        { "no argument: [%d]", {}, "no argument: []" },
        { "position out of range: [%9$@]", { std::string("x") }, "position out of range: []" },
        { "unknown %x and %s stay", { std::string("x") }, "unknown %x and %s stay" },
        { "a lone % at the end %", {}, "a lone % at the end %" },
    };
    for (const auto& row : cases)
        EXPECT_EQ(stringWithFormat(row.format, row.arguments), row.expected) << row.format;
}

#include "platform/appkit/StringCompare.h"

TEST(StringCompare, SortsNamesAsTheFinderDoes)
{
    // Runs of digits compare as numbers, so 2 sorts before 10 and 007 counts as 7, before 8.
    // Letter case does not decide: "editor" sorts before "Editor 2" because it is the shorter
    // prefix.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        { "Editor 2", "Editor 10", -1 },
        { "Editor 10", "Editor 2", 1 },
        { "editor", "Editor 2", -1 },
        { "browser", "Editor", -1 },
        { "Editor 2", "Editor 2", 0 },
        { "Editor 007", "Editor 8", -1 },
        { "Editor", "Editor 1", -1 },
    };
    for (const auto& row : cases)
        EXPECT_EQ(platform::localizedStandardCompare(row.a, row.b), row.expected) << row.a << " / " << row.b;
}
