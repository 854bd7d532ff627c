/*
 * Checks how URLs are parsed, resolved against a base, written out again and given new query
 * items. Most tests go from text through fromString to a URLComponents value and compare its
 * string() with the exact address expected, so they cover parsing and writing together. Parts that
 * may be missing are optional, and the tests keep a missing part apart from an empty one. The
 * parts are compared in their percent-encoded form, while query items are compared decoded.
 */
#include "platform/foundation/URLComponents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Turns each outcome into text so that one table can compare them all. The two failures give
// different words, which no row expects, so a failing row shows whether parsing or resolving went
// wrong.
std::string resolve(const std::string& reference, const std::string& base)
{
    auto parsedBase = URLComponents::fromString(base);
    auto parsedReference = URLComponents::fromString(reference);
    if (!parsedBase || !parsedReference)
        return "<invalid>";
    auto resolved = parsedReference->resolvedAgainst(*parsedBase);
    return resolved ? resolved->string() : "<unresolved>";
}

} // namespace

TEST(URLComponentsTest, ParsesTheFiveParts)
{
    auto url = URLComponents::fromString("https://user@example.org:8080/a/b.html?x=1&y#frag");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isAbsolute());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->percentEncodedAuthority(), "user@example.org:8080");
    EXPECT_EQ(url->percentEncodedPath(), "/a/b.html");
    EXPECT_EQ(url->percentEncodedQuery(), "x=1&y");
    EXPECT_EQ(url->percentEncodedFragment(), "frag");
    EXPECT_EQ(url->string(), "https://user@example.org:8080/a/b.html?x=1&y#frag");

    // Without a scheme the text is still a valid reference. Its authority and query are missing,
    // not empty, while the path is always there.
    auto relative = URLComponents::fromString("vantory.html#help");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->isAbsolute());
    EXPECT_FALSE(relative->percentEncodedAuthority());
    EXPECT_EQ(relative->percentEncodedPath(), "vantory.html");
    EXPECT_FALSE(relative->percentEncodedQuery());
    EXPECT_EQ(relative->percentEncodedFragment(), "help");
}

TEST(URLComponentsTest, RefusesWhatAnAddressCannotHold)
{
    // Each text breaks one rule: a bare space, an escape cut short, an escape that is not
    // hexadecimal, a second '#', a scheme that starts with a digit, raw bytes beyond ASCII, a
    // control character and an empty scheme.
    for (const char* text : { "https://example.org/a b", "https://example.org/%2", "https://example.org/%zz", "https://example.org/#a#b",
             "1http://example.org/", "https://example.org/\xc3\xa9", "https://example.org/\n", "://example.org" }) {
        EXPECT_FALSE(URLComponents::fromString(text)) << text;
    }
}

TEST(URLComponentsTest, ResolvesReferencesAsLinksAreFollowed)
{
    // A relative path replaces what follows the last slash of the base's path. For
    // "../vantory.html" against /a/b/c, c is dropped, leaving /a/b/, and ".." then removes b,
    // which gives /a/vantory.html. Extra ".." steps stop at the root. An empty reference keeps the
    // base's query but loses its fragment, and a reference with its own scheme ignores the base.
    struct Case {
        std::string reference;
        std::string base;
        std::string expected;
    } cases[] = {
        { "vantory.html#help", "https://example.org/", "https://example.org/vantory.html#help" },
        { "vantory.html", "https://example.org", "https://example.org/vantory.html" },
        { "vantory.html", "https://example.org/site/index.html?old=1#top", "https://example.org/site/vantory.html" },
        { "../vantory.html", "https://example.org/a/b/c", "https://example.org/a/vantory.html" },
        { "../../../vantory.html", "https://example.org/a/", "https://example.org/vantory.html" },
        { "./x/./y/../z", "https://example.org/a/", "https://example.org/a/x/z" },
        { "/root.html", "https://example.org/a/b", "https://example.org/root.html" },
        { "//other.example.org/p", "https://example.org/a", "https://other.example.org/p" },
        { "?q=2", "https://example.org/a/b?q=1", "https://example.org/a/b?q=2" },
        { "#frag", "https://example.org/a/b?q=1", "https://example.org/a/b?q=1#frag" },
        { "", "https://example.org/a/b?q=1#old", "https://example.org/a/b?q=1" },
        { "mailto:someone@example.org", "https://example.org/", "mailto:someone@example.org" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.reference, c.base), c.expected) << c.reference << " against " << c.base;

    // A base needs a scheme of its own. This one parses, so the empty result comes from resolving
    // and not from parsing.
    auto reference = URLComponents::fromString("a.html");
    auto relativeBase = URLComponents::fromString("/no/scheme/");
    EXPECT_FALSE(reference->resolvedAgainst(*relativeBase));
}

TEST(URLComponentsTest, QueryItemsAreSplitAndDecoded)
{
    // An item is split at its '=' before it is decoded, so the %3D in the last one becomes part of
    // the value "x=y". "flag" has no '=' and so no value, while "&=empty" is an item with an empty
    // name.
    auto url = URLComponents::fromString("https://example.org/?a=1&b=two%20words&flag&=empty&c=x%3Dy");
    ASSERT_TRUE(url);
    std::vector<URLQueryItem> expected {
        { "a", "1" },
        { "b", "two words" },
        { "flag", std::nullopt },
        { "", "empty" },
        { "c", "x=y" },
    };
    EXPECT_EQ(url->queryItems(), expected);

    // Without a '?' there is no list at all; with a bare '?' there is an empty one.
    EXPECT_FALSE(URLComponents::fromString("https://example.org/")->queryItems());
    EXPECT_EQ(URLComponents::fromString("https://example.org/?")->queryItems(), std::vector<URLQueryItem> {});
}

TEST(URLComponentsTest, AppendedItemsAreEncodedSoTheyCannotChangeTheQuery)
{
    auto url = URLComponents::fromString("https://example.org/page?keep=a+b%2b#frag");
    ASSERT_TRUE(url);
    // Characters that would end or split an item are escaped, and so is '+', while '/' and '?' may
    // stand in a query as they are. The query already there keeps its spelling, "a+b%2b" with its
    // small b, and the new items go before the fragment.
    url->appendQueryItems({ { "utm_source", "help" }, { "note", "a&b=c+d #e/f?" }, { "caf\xc3\xa9", std::nullopt } });
    EXPECT_EQ(url->string(), "https://example.org/page?keep=a+b%2b&utm_source=help&note=a%26b%3Dc%2Bd%20%23e/f?&caf%C3%A9#frag");

    auto items = url->queryItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ((*items)[2], (URLQueryItem { "note", "a&b=c+d #e/f?" }));
    EXPECT_EQ((*items)[3], (URLQueryItem { "caf\xc3\xa9", std::nullopt }));
}

TEST(URLComponentsTest, SettingQueryItemsReplacesOrRemovesTheQuery)
{
    auto url = URLComponents::fromString("https://example.org/p?old=1#f");
    ASSERT_TRUE(url);
    url->setQueryItems(std::vector<URLQueryItem> { { "x", "1" } });
    EXPECT_EQ(url->string(), "https://example.org/p?x=1#f");
    // An empty list leaves a bare '?', and nullopt takes the '?' away as well, matching what
    // queryItems() tells apart when reading.
    url->setQueryItems(std::vector<URLQueryItem> {});
    EXPECT_EQ(url->string(), "https://example.org/p?#f");
    url->setQueryItems(std::nullopt);
    EXPECT_EQ(url->string(), "https://example.org/p#f");
}
