/*
 * Checks which resources the simulated Vantory bundle holds when VANTORY_SOURCE_DIR names a filled
 * source tree, names an empty folder or is unset. Each test sets the variable through a scoped
 * guard, constructs a TestDesktop after it, and compares files under Contents/Resources byte for
 * byte. The variable belongs to the whole process, so the guard puts the earlier value back when
 * its scope ends.
 */
#include "platform/foundation/Bundle.h"
#include "tests/common/Files.h"
#include "tests/common/TemporaryRoot.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using testsupport::TemporaryRoot;
using testsupport::TestDesktop;

namespace {

// Sets VANTORY_SOURCE_DIR (or unsets it) for the life of the object.
class SourceDirectory {
public:
    explicit SourceDirectory(std::optional<std::string> value)
    {
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer getenv gave. A variable that was unset leaves m_previous empty, which differs
        // from one set to an empty string.
        if (const char* previous = std::getenv("VANTORY_SOURCE_DIR"))
            m_previous = previous;
        if (value)
            ::setenv("VANTORY_SOURCE_DIR", value->c_str(), 1);
        else
            ::unsetenv("VANTORY_SOURCE_DIR");
    }
    ~SourceDirectory()
    {
        if (m_previous)
            ::setenv("VANTORY_SOURCE_DIR", m_previous->c_str(), 1);
        else
            ::unsetenv("VANTORY_SOURCE_DIR");
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    SourceDirectory(const SourceDirectory&) = delete;
    SourceDirectory& operator=(const SourceDirectory&) = delete;

private:
    std::optional<std::string> m_previous;
};

TEST(FixtureResources, SourceTreeResourcesJoinTheFixture)
{
    TemporaryRoot source("vantory-source");
    auto star = testsupport::tinyPng(32, 32, 0x112233ff);
    source.write("resources/en.lproj/Localizable.strings", "\"Quit\" = \"Quit Now\";\n");
    source.write("resources/fr.lproj/Localizable.strings", "\"Quit\" = \"Quitter\";\n");
    source.write("resources/Images/StarTemplate.png", star);
    source.write("resources/Images/Glyphs/Settings.png", star);
    source.write("resources/Settings.ui", "window {}\n");
    // Declared before the desktop, so the variable is set while the desktop is built and restored
    // only after it is destroyed.
    SourceDirectory sourceDirectory(source.string());

    TestDesktop desktop;
    desktop.startApp();
    auto bundle = platform::Bundle::mainBundle();
    auto resources = desktop.appPath("Vantory") + "/Contents/Resources/";
    EXPECT_EQ(bundle->localizedStringForKey("Quit"), "Quit Now");
    EXPECT_EQ(testsupport::readWholeFile(resources + "fr.lproj/Localizable.strings"), "\"Quit\" = \"Quitter\";\n");
    // The source image is 32 by 32 and the fixture's own is 18 by 18, so equal bytes show which
    // one was kept.
    EXPECT_EQ(testsupport::readWholeFile(resources + "StarTemplate.png"), star) << "the source tree's image wins";
    EXPECT_EQ(bundle->pathForResource("Settings", "png"), resources + "Settings.png") << "images are found by name, wherever they sit";
    EXPECT_EQ(testsupport::readWholeFile(resources + "Settings.ui"), "window {}\n");
    EXPECT_EQ(testsupport::readWholeFile(resources + "UnstarTemplate.png"), testsupport::tinyPng(18, 18, 0x00000080)) << "what the source lacks stays";
}

TEST(FixtureResources, WithoutSourceTreeTheFixtureIsAsBefore)
{
    TemporaryRoot empty("vantory-source");
    // The first round unsets the variable, the second names a folder with nothing in it. Both must
    // give the fixture's own image and no en.lproj.
    for (std::optional<std::string> value : { std::optional<std::string>(), std::optional<std::string>(empty.string()) }) {
        SourceDirectory sourceDirectory(value);
        TestDesktop desktop;
        auto resources = desktop.appPath("Vantory") + "/Contents/Resources/";
        EXPECT_EQ(testsupport::readWholeFile(resources + "StarTemplate.png"), testsupport::tinyPng(18, 18, 0x000000ff));
        EXPECT_FALSE(std::filesystem::exists(resources + "en.lproj"));
    }
}

} // namespace
