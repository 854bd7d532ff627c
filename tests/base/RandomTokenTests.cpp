/*
 * Checks that base::randomToken() gives two lowercase hexadecimal digits per unit asked for, 32 by
 * default, and no token twice in 1000.
 */
#include "base/RandomToken.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(RandomToken, IsHexadecimalOfTheLengthAskedAndNeverRepeats)
{
    std::set<std::string> seen;
    for (int index = 0; index < 1000; ++index) {
        auto token = base::randomToken();
        ASSERT_TRUE(token) << token.error().message;
        ASSERT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
        // insert() reports false for a token already in the set.
        EXPECT_TRUE(seen.insert(*token).second) << *token;
    }
    EXPECT_EQ(base::randomToken(1)->size(), 2u);
    EXPECT_EQ(base::randomToken(0)->size(), 0u);
}
