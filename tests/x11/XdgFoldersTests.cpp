/*
 * Checks how the XDG base folders are worked out from environment variables. A guard object puts
 * the process environment into a known state for one case and restores it when the case ends, so
 * the cases can't affect each other or later tests. The environment belongs to the whole process,
 * so no other thread should read or change it meanwhile.
 */
#include "desktop/x11/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace XdgFolders = desktop::x11::XdgFolders;

// Sets (or, for nullopt, unsets) the variables while it lives, and gives back their earlier values.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::optional<std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const char* earlier = std::getenv(name.c_str());
            // The text is copied at once, because the setenv or unsetenv below may invalidate the
            // pointer getenv returned. A variable that was not set is kept as nullopt, so the
            // destructor unsets it again instead of leaving it empty.
            m_earlier[name] = earlier ? std::optional<std::string>(earlier) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~Environment()
    {
        for (const auto& [name, value] : m_earlier) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // A copy would restore the same earlier values a second time, at a moment nobody expects.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> m_earlier;
};

TEST(XdgFolders, TheVariablesWinThenTheHomeFolderThenTheDefaults)
{
    using Variables = std::map<std::string, std::optional<std::string>>;
    // Each case names all four variables, so nothing from the machine's own environment gets in.
    // Without HOME the two home-based folders come out empty, while "/x::/y:" still gives /x and
    // /y.
    const struct {
        const char* what;
        Variables variables;
        std::string dataHome;
        std::vector<std::string> dataDirs;
        std::string configHome;
    } cases[] = {
        { "all set",
            { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/d" }, { "XDG_DATA_DIRS", "/a:/b" }, { "XDG_CONFIG_HOME", "/c" } },
            "/d", { "/a", "/b" }, "/c" },
        { "only the home folder",
            { { "HOME", "/home/u" }, { "XDG_DATA_HOME", std::nullopt }, { "XDG_DATA_DIRS", std::nullopt }, { "XDG_CONFIG_HOME", std::nullopt } },
            "/home/u/.local/share", { "/usr/local/share", "/usr/share" }, "/home/u/.config" },
        { "set but empty is not set",
            { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "" }, { "XDG_DATA_DIRS", "" }, { "XDG_CONFIG_HOME", "" } },
            "/home/u/.local/share", { "/usr/local/share", "/usr/share" }, "/home/u/.config" },
        { "no home folder",
            { { "HOME", std::nullopt }, { "XDG_DATA_HOME", std::nullopt }, { "XDG_DATA_DIRS", "/x::/y:" }, { "XDG_CONFIG_HOME", std::nullopt } },
            "", { "/x", "/y" }, "" },
    };
    for (const auto& test : cases) {
        // Declared inside the loop, so the earlier values are back before the next case sets its
        // own.
        Environment environment(test.variables);
        EXPECT_EQ(XdgFolders::dataHome(), test.dataHome) << test.what;
        EXPECT_EQ(XdgFolders::dataDirs(), test.dataDirs) << test.what;
        EXPECT_EQ(XdgFolders::configHome(), test.configHome) << test.what;
    }
}

TEST(XdgFolders, ASearchPathLeavesOutItsEmptyFolders)
{
    EXPECT_EQ(XdgFolders::splitSearchPath("/usr/bin:/bin"), (std::vector<std::string> { "/usr/bin", "/bin" }));
    EXPECT_EQ(XdgFolders::splitSearchPath(":/a::/b:"), (std::vector<std::string> { "/a", "/b" }));
    EXPECT_EQ(XdgFolders::splitSearchPath(""), std::vector<std::string> {});
    // Only the colon separates folders: a blank stays part of the name, and a relative folder is
    // kept.
    EXPECT_EQ(XdgFolders::splitSearchPath("relative dir"), (std::vector<std::string> { "relative dir" }));
}

} // namespace
