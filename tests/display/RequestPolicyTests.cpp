/*
 * Checks the rules a local HTTP server applies to a request before it answers. The first tests put
 * Host, Origin and token values to one shared policy object, and the next covers the decoding of
 * targets. The AssetFolder tests then build real files and links in a temporary folder and ask
 * which of them a path may reach. Most refusals are near misses of an accepted value.
 */
#include "desktop/display/RequestPolicy.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using desktop::RequestPolicy;

// The rows below are written against this port and token, so a change here must be carried into
// them.
const RequestPolicy policy { "127.0.0.1", 8123, "s3cret" };

TEST(RequestPolicy, HostMustNameOurAddressAndPort)
{
    struct Row {
        const char* host;
        bool allowed;
    };
    // The whole value has to match, port included. Letter case is ignored, as the LOCALHOST row
    // shows.
    for (const Row& row : {
             Row { "127.0.0.1:8123", true },
             Row { "localhost:8123", true },
             Row { "LOCALHOST:8123", true },
             Row { "127.0.0.1", false },
             Row { "127.0.0.1:8124", false },
             Row { "attacker.example:8123", false },
             Row { "127.0.0.1:8123.attacker.example", false },
             Row { "", false },
         })
        EXPECT_EQ(policy.hostAllowed(row.host), row.allowed) << row.host;
}

TEST(RequestPolicy, OriginWhenPresentMustBeOurs)
{
    // An absent header is accepted, but a header that is present and empty is refused below, so
    // nullopt and "" must stay distinct.
    EXPECT_TRUE(policy.originAllowed(std::nullopt));
    EXPECT_TRUE(policy.originAllowed("http://127.0.0.1:8123"));
    EXPECT_TRUE(policy.originAllowed("http://localhost:8123"));
    for (const char* origin : { "null", "", "https://127.0.0.1:8123", "http://127.0.0.1:8124", "http://attacker.example", "http://127.0.0.1:8123/" })
        EXPECT_FALSE(policy.originAllowed(std::string_view(origin))) << origin;
}

TEST(RequestPolicy, TokenComesInTheQueryOnly)
{
    struct Row {
        const char* target;
        bool presented;
    };
    // The query ends at the #, so the second row yields s3cret and not s3cret#top, and a token
    // after a # with no query does not count. The parameter name must match in full, as must the
    // value.
    for (const Row& row : {
             Row { "/?token=s3cret", true },
             Row { "/socket?x=1&token=s3cret#top", true },
             Row { "/?token=s3cre", false },
             Row { "/?token=s3cretX", false },
             Row { "/?tokens=s3cret", false },
             Row { "/?token=", false },
             Row { "/", false },
             Row { "/#token=s3cret", false },
         })
        EXPECT_EQ(policy.tokenPresented(row.target), row.presented) << row.target;
    // With no token configured, an empty one in the request would compare equal, so this case
    // needs its own refusal.
    EXPECT_FALSE(RequestPolicy("127.0.0.1", 8123, "").tokenPresented("/?token="));
}

TEST(RequestPolicy, TargetsAreDecodedOrRefused)
{
    EXPECT_EQ(RequestPolicy::path("/a%20b.css?x"), "/a b.css");
    // A bare + means a space while %2B means a real plus. Turning + into a space after the percent
    // decoding would spoil the plus and give "/x y z".
    EXPECT_EQ(RequestPolicy::queryParameter("/icon?path=%2Fx%2By+z", "path"), "/x+y z");
    // Refused are an empty target, one without a leading slash, cut or non-hex escapes, and an
    // escape that decodes to a zero byte.
    for (const char* bad : { "", "app.js", "/%", "/%4", "/%zz", "/a%00b" })
        EXPECT_FALSE(RequestPolicy::path(bad)) << bad;
    // The leading slash makes this one character longer than the limit.
    EXPECT_FALSE(RequestPolicy::path("/" + std::string(RequestPolicy::maxTargetLength, 'a')));
}

class AssetFolder : public ::testing::Test {
protected:
    // Writes at most 64 bytes and then sets the exact size. The unnamed stream closes at the end
    // of its statement, so the text is on disk before the resize.
    void write(const std::filesystem::path& relative, std::size_t size = 10)
    {
        auto file = root / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << std::string(std::min<std::size_t>(size, 64), 'x');
        // Large files are sparse: only their size counts.
        std::filesystem::resize_file(file, size);
    }

    // Members are initialised in the order declared, so temporary must come before root, and root
    // before assets.
    testsupport::TemporaryRoot temporary { "vantory-display" };
    std::filesystem::path root = temporary.path();
    std::filesystem::path assets = root / "assets";
};

TEST_F(AssetFolder, ServesPlainNamesInsideTheFolderOnly)
{
    write("assets/app.js");
    write("assets/img/star.png");
    write("assets/.hidden");
    // This file really exists one level above the assets, so the refusals that name it cannot be
    // put down to a missing file.
    write("secret.txt");
    std::filesystem::create_directories(assets / "folder");
    std::filesystem::create_symlink(root / "secret.txt", assets / "link.txt");

    EXPECT_TRUE(RequestPolicy::resolveAsset(assets, "/app.js"));
    EXPECT_TRUE(RequestPolicy::resolveAsset(assets, "/img/star.png"));
    // After its first slash is dropped, "//etc/passwd" is still absolute, and joining an absolute
    // path with std::filesystem discards the folder on the left. The link is refused for where it
    // leads, although it lies in the folder itself.
    for (const char* refused : { "/../secret.txt", "/img/../../secret.txt", "/.hidden", "/folder", "/img/", "/", "//etc/passwd", "/link.txt", "/missing.js", "/a\\b.js", "/app.js/" })
        EXPECT_FALSE(RequestPolicy::resolveAsset(assets, refused)) << refused;
    EXPECT_FALSE(RequestPolicy::resolveAsset("", "/app.js"));
}

TEST_F(AssetFolder, RefusesFilesAboveTheSizeLimit)
{
    // The limit is inclusive: a file of exactly maxAssetSize is served, one byte more is not.
    write("assets/big.js", RequestPolicy::maxAssetSize + 1);
    write("assets/edge.js", RequestPolicy::maxAssetSize);
    EXPECT_FALSE(RequestPolicy::resolveAsset(assets, "/big.js"));
    EXPECT_TRUE(RequestPolicy::resolveAsset(assets, "/edge.js"));
}

TEST_F(AssetFolder, IconsMustBeNamedByTheStateAndLieUnderTheRoot)
{
    write("Applications/Editor.app/Contents/Resources/editor.png");
    write("Applications/Big.app/Contents/Resources/big.png", RequestPolicy::maxIconSize + 1);
    testsupport::TemporaryRoot outside { "vantory-outside" };
    std::ofstream(outside.path() / "outside.png") << "x";
    std::filesystem::create_symlink(outside.path() / "outside.png", root / "escape.png");

    auto editor = (root / "Applications/Editor.app/Contents/Resources/editor.png").string();
    auto big = (root / "Applications/Big.app/Contents/Resources/big.png").string();
    // Names the same file as editor, so only its spelling can get it refused.
    auto dotted = (root / "Applications/Editor.app/Contents/../Contents/Resources/editor.png").string();
    auto escape = (root / "escape.png").string();
    auto foreign = (outside.path() / "outside.png").string();
    // Every path refused in the loop below is listed here, so being named by the state is shown
    // not to be enough.
    std::set<std::string> referenced { editor, big, dotted, escape, foreign, "Applications/Editor.app/Contents/Resources/editor.png" };

    EXPECT_TRUE(RequestPolicy::resolveIcon(root, referenced, editor));
    EXPECT_FALSE(RequestPolicy::resolveIcon(root, {}, editor));
    EXPECT_FALSE(RequestPolicy::resolveIcon("", referenced, editor));
    for (const auto& refused : { big, dotted, escape, foreign, std::string("Applications/Editor.app/Contents/Resources/editor.png") })
        EXPECT_FALSE(RequestPolicy::resolveIcon(root, referenced, refused)) << refused;
}

TEST(RequestPolicy, ContentTypesOfTheKindsServed)
{
    EXPECT_EQ(RequestPolicy::contentType("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(RequestPolicy::contentType("app.js"), "text/javascript; charset=utf-8");
    // The extension is compared without regard to case.
    EXPECT_EQ(RequestPolicy::contentType("style.CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(RequestPolicy::contentType("icon.png"), "image/png");
    EXPECT_FALSE(RequestPolicy::contentType("run.sh"));
    EXPECT_FALSE(RequestPolicy::contentType("Makefile"));
}

} // namespace
