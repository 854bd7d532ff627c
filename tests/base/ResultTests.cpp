/*
 * Checks that TRY hands on a value or returns early with the error, and that NeverDestroyed leaves
 * its object undestroyed. Small helpers return results and chain them through TRY, while counters
 * passed in by the tests show how far each one ran.
 */
#include "base/NeverDestroyed.h"
#include "base/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using base::Error;
using base::Result;

Result<int> parseDigit(char character)
{
    if (character < '0' || character > '9')
        return Error::make(std::string("not a digit: ") + character);
    // The range check above keeps this between 0 and 9.
    return character - '0';
}

// Each TRY either hands on the value or returns the error at once; `steps` shows how far it got.
Result<int> sumOfDigits(const std::string& text, std::vector<char>& steps)
{
    int sum = 0;
    for (char character : text) {
        sum += TRY(parseDigit(character));
        // Recorded only after TRY succeeds, so the failing character is not counted: "1x3" leaves
        // one step and never reads the 3.
        steps.push_back(character);
    }
    return sum;
}

Result<void> check(bool fine)
{
    if (!fine)
        return Error::make("refused");
    // An empty initializer is success when there is no value to carry.
    return {};
}

Result<std::string> checkedTwice(bool first, bool second, int& reached)
{
    // Used as a statement here, since there is no value to take.
    TRY(check(first));
    reached = 1;
    TRY(check(second));
    reached = 2;
    return std::string("both");
}

TEST(Try, ReturnsTheFirstErrorAndSkipsTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        int sum;
        std::string error;
        std::size_t steps;
    } const cases[] = {
        { "123", true, 6, "", 3 },
        { "", true, 0, "", 0 },
        { "1x3", false, 0, "not a digit: x", 1 },
        { "x23", false, 0, "not a digit: x", 0 },
        { "12y", false, 0, "not a digit: y", 2 },
    };
    for (const auto& test : cases) {
        std::vector<char> steps;
        auto result = sumOfDigits(test.text, steps);
        ASSERT_EQ(result.ok(), test.ok) << test.text;
        if (test.ok) {
            EXPECT_EQ(*result, test.sum) << test.text;
        } else {
            EXPECT_EQ(result.error().message, test.error) << test.text;
        }
        EXPECT_EQ(steps.size(), test.steps) << test.text;
    }
}

TEST(Try, WorksOnResultsWithoutAValue)
{
    struct Case {
        bool first;
        bool second;
        bool ok;
        // In the last case the second check would pass, but the first failure leaves `reached` at
        // 0.
        int reached;
    } const cases[] = { { true, true, true, 2 }, { true, false, false, 1 }, { false, true, false, 0 } };
    for (const auto& test : cases) {
        int reached = 0;
        auto result = checkedTwice(test.first, test.second, reached);
        EXPECT_EQ(result.ok(), test.ok);
        EXPECT_EQ(reached, test.reached);
        if (!test.ok) {
            EXPECT_EQ(result.error().message, "refused");
        }
    }
}

Result<std::unique_ptr<int>> boxed(int value)
{
    return std::make_unique<int>(value);
}

Result<int> unboxed(int value)
{
    // The box can only be moved out of the result; a TRY that copied would not compile.
    auto box = TRY(boxed(value));
    return *box + 1;
}

TEST(Try, MovesAValueThatCannotBeCopied)
{
    auto result = unboxed(41);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
}

// Counts destructor runs in a static shared by all instances, so a test must reset it before use.
struct CountsDestruction {
    static inline int destroyed = 0;
    int value { 7 };
    ~CountsDestruction() { ++destroyed; }
};

TEST(NeverDestroyed, LeavesItsObjectAliveWhenItGoes)
{
    CountsDestruction::destroyed = 0;
    {
        // The holder leaves scope here, but the destructor of the object inside must not run.
        base::NeverDestroyed<CountsDestruction> kept;
        EXPECT_EQ(kept->value, 7);
    }
    EXPECT_EQ(CountsDestruction::destroyed, 0);
    {
        CountsDestruction ordinary;
    }
    EXPECT_EQ(CountsDestruction::destroyed, 1) << "an ordinary one is destroyed, so the count works";
}

} // namespace
