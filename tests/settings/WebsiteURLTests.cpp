/*
 * Tests how a page's address is built from a root, a path and two tracking values, both with the
 * configured root and with roots given by the test. The tracking pair joins the query and stays in
 * front of the fragment, and input that makes no address yields an empty string.
 */
#include "settings/WebsiteURL.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantory;

namespace {

// The configured root with the slash that resolving a page against it puts after the host.
std::string root()
{
    std::string base(websiteBaseURL());
    // The root may be configured with or without its final slash; the expected text is the same
    // either way.
    if (!base.ends_with('/'))
        base.push_back('/');
    return base;
}

} // namespace

TEST(WebsiteURLTest, CallersGetThePageThenTheTrackingQueryThenTheFragment)
{
    EXPECT_EQ(websiteURL("vantory.html#help", "help", "app"), root() + "vantory.html?utm_source=help&utm_campaign=app#help");
    EXPECT_EQ(websiteURL("vantory.html", "fs_note", "app"), root() + "vantory.html?utm_source=fs_note&utm_campaign=app");
}

TEST(WebsiteURLTest, TheConfiguredRootIsAnAbsoluteAddressOfAHost)
{
    EXPECT_FALSE(websiteBaseURL().empty());
    // With an empty page the result depends on the root alone.
    EXPECT_FALSE(websiteURL("", "help", "app").empty());
}

TEST(WebsiteURLTest, ResolvesAgainstAnyRoot)
{
    // The rows cover a root without its slash, a "docs/.." that cancels out, and a query already
    // present, which is continued with "&" instead of a second "?".
    struct Case {
        std::string base;
        std::string path;
        std::string expected;
    } cases[] = {
        { "https://vantory.example.org/", "vantory.html#help", "https://vantory.example.org/vantory.html?utm_source=help&utm_campaign=app#help" },
        { "https://vantory.example.org", "vantory.html#help", "https://vantory.example.org/vantory.html?utm_source=help&utm_campaign=app#help" },
        { "http://localhost:8080/", "docs/../vantory.html", "http://localhost:8080/vantory.html?utm_source=help&utm_campaign=app" },
        { "https://vantory.example.org/", "vantory.html?lang=en#help", "https://vantory.example.org/vantory.html?lang=en&utm_source=help&utm_campaign=app#help" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(websiteURL(c.base, c.path, "help", "app"), c.expected) << c.base << " + " << c.path;
}

TEST(WebsiteURLTest, TrackingValuesAreEncodedAndBadInputGivesNoAddress)
{
    // Encoding keeps "&" and "#" inside a value from starting a new parameter or the fragment.
    EXPECT_EQ(websiteURL("https://vantory.example.org/", "vantory.html", "a&b", "x y#z"),
        "https://vantory.example.org/vantory.html?utm_source=a%26b&utm_campaign=x%20y%23z");
    EXPECT_EQ(websiteURL("not an address", "vantory.html", "help", "app"), "");
    EXPECT_EQ(websiteURL("relative/root/", "vantory.html", "help", "app"), "");
    // A space in the path is refused, while one in a tracking value is encoded.
    EXPECT_EQ(websiteURL("https://vantory.example.org/", "bad path", "help", "app"), "");
}
