/*
 * Checks how a bundle folder is opened and read: its info dictionary, executables, resources and
 * localized strings, and how the main bundle is found. The fixture builds a small application on
 * disk for each test, and a test adds its own files before it opens the bundle. The language comes
 * from the VANTORY_LANGUAGE environment variable and the main bundle path is static, so both
 * outlive a test and have to be reset. The last test works on path strings alone.
 */
#include "platform/foundation/Bundle.h"

#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Each test gets a new instance, and with it a new temporary folder, so files written by one test
// are not seen by the next.
class BundleTest : public ::testing::Test {
protected:
    // The variable is cleared first because a value inherited from the shell would change which
    // language folder is searched.
    void SetUp() override
    {
        ::unsetenv("VANTORY_LANGUAGE");
        app = root / "Applications" / "Vantory.app";
        // This call is here for the Contents folder it makes; the property list then takes the
        // place of the empty file.
        write("Contents/Info.plist", "");
        ASSERT_TRUE(writePropertyListFile((app / "Contents/Info.plist").string(),
            PlistDictionary {
                { "CFBundleIdentifier", "com.example.vantory" },
                { "CFBundleExecutable", "Vantory" },
                { "CFBundleVersion", "1234" },
                { "LSUIElement", true },
            }));
        write("Contents/MacOS/Vantory", "#!/bin/sh\n", fs::perms::owner_all);
        write("Contents/MacOS/Lampwick", "#!/bin/sh\n", fs::perms::owner_all);
        // Present and readable but without the execute bit, so it tests the permission and not the
        // existence.
        write("Contents/MacOS/NotExecutable", "data", fs::perms::owner_read);
    }

    void TearDown() override
    {
        // An empty path brings back the search from the running executable, so that no later test
        // sees a main bundle in a deleted folder.
        Bundle::setMainBundlePath("");
        ::unsetenv("VANTORY_LANGUAGE");
    }

    // Writes a file below the application bundle, making its folders.
    void write(const std::string& relative, const std::string& contents,
        fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write)
    {
        // Permissions are set last, once the unnamed stream has closed, since they may take away
        // the right to write. An existing file is replaced, which the tests use to change a table
        // or an Info.plist.
        auto path = app / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        fs::permissions(path, permissions);
    }

    // Opens a new Bundle at each call. ASSERT macros need a function that returns void, so this
    // one can only record the failure; callers that go on to use the pointer assert it again.
    std::shared_ptr<Bundle> openApp() const
    {
        auto bundle = Bundle::bundleWithPath(app.string());
        EXPECT_NE(bundle, nullptr);
        return bundle;
    }

    testsupport::TemporaryRoot root { "bundle-test" };
    fs::path app;
};

} // namespace

TEST_F(BundleTest, ReadsTheInfoDictionaryAndExecutablesOfAnApplicationBundle)
{
    auto bundle = openApp();
    ASSERT_NE(bundle, nullptr);

    EXPECT_EQ(bundle->bundlePath(), app.string());
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.vantory");
    EXPECT_EQ(bundle->infoDictionary().size(), 4u);
    ASSERT_NE(bundle->objectForInfoDictionaryKey("LSUIElement"), nullptr);
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("LSUIElement")->boolean(), true);
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);

    EXPECT_EQ(bundle->executablePath(), (app / "Contents/MacOS/Vantory").string());
    EXPECT_EQ(bundle->pathForAuxiliaryExecutable("Lampwick"), (app / "Contents/MacOS/Lampwick").string());
    // "../MacOS/Lampwick" leads back to a real executable and is refused all the same: the name
    // must be a plain one inside the executables folder.
    for (const char* name : { "Missing", "NotExecutable", "", "..", "../MacOS/Lampwick", "/bin/sh" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bundle->pathForAuxiliaryExecutable(name), std::nullopt);
    }
}

TEST_F(BundleTest, ABundleWithoutAUsableInfoPlistHasAnEmptyInfoDictionary)
{
    struct Case {
        const char* name;
        // nullopt leaves the file out altogether, which differs from a file that cannot be parsed.
        std::optional<std::string> infoPlist;
        std::size_t keys;
    } cases[] = {
        { "missing", std::nullopt, 0 },
        { "damaged", "<?xml version=\"1.0\"?><plist><dict><key>", 0 },
        { "not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>", 0 },
        { "hand-written XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleIdentifier</key><string>com.example.xml</string></dict></plist>",
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already written a good Info.plist, which would otherwise serve the
        // "missing" case.
        fs::remove(app / "Contents/Info.plist");
        if (c.infoPlist)
            write("Contents/Info.plist", *c.infoPlist);
        auto bundle = openApp();
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->infoDictionary().size(), c.keys);
        EXPECT_EQ(bundle->bundleIdentifier().has_value(), c.keys == 1);
        // No row names a CFBundleExecutable, so there is no path even though
        // Contents/MacOS/Vantory exists: the name is not guessed from the folder.
        EXPECT_EQ(bundle->executablePath(), std::nullopt);
    }
}

TEST_F(BundleTest, OnlyAnExistingFolderIsABundle)
{
    EXPECT_EQ(Bundle::bundleWithPath((root / "Nowhere.app").string()), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(""), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath((app / "Contents/MacOS/Vantory").string()), nullptr);
    // The trailing slash is dropped, so both spellings give the same bundlePath and paths built
    // from it have no double slash.
    auto trailingSlash = Bundle::bundleWithPath(app.string() + "/");
    ASSERT_NE(trailingSlash, nullptr);
    EXPECT_EQ(trailingSlash->bundlePath(), app.string());
}

TEST_F(BundleTest, AFlatFolderKeepsItsInfoResourcesAndExecutablesAtTheTop)
{
    // There is no Contents folder here, and that is what makes the bundle flat. The helper lies
    // beside Info.plist and not in a MacOS folder.
    auto flat = root / "Flat";
    fs::create_directories(flat / "Resources");
    ASSERT_TRUE(writePropertyListFile((flat / "Info.plist").string(), PlistDictionary { { "CFBundleIdentifier", "com.example.flat" } }));
    std::ofstream(flat / "Resources/Icon.png") << "png";
    std::ofstream(flat / "Helper") << "#!/bin/sh\n";
    fs::permissions(flat / "Helper", fs::perms::owner_all);

    auto bundle = Bundle::bundleWithPath(flat.string());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.flat");
    EXPECT_EQ(bundle->pathForResource("Icon", "png"), (flat / "Resources/Icon.png").string());
    EXPECT_EQ(bundle->pathForAuxiliaryExecutable("Helper"), (flat / "Helper").string());
}

TEST_F(BundleTest, FindsResourcesAtTheTopThenInTheLanguageFolders)
{
    write("Contents/Resources/Acknowledgements.rtf", "top");
    write("Contents/Resources/Shared.png", "top");
    // Shared.png exists here and at the top with the language set to fr, so the lookup has to show
    // that the top comes first.
    write("Contents/Resources/fr.lproj/Shared.png", "fr");
    write("Contents/Resources/fr.lproj/French.png", "fr");
    write("Contents/Resources/en.lproj/Settings.layout", "en");
    write("Contents/Resources/Base.lproj/About.layout", "base");
    write("Contents/Resources/Images/Star.png", "star");
    write("Contents/Secret.txt", "outside Resources");
    ::setenv("VANTORY_LANGUAGE", "fr", 1);
    auto bundle = openApp();
    ASSERT_NE(bundle, nullptr);
    auto resources = app / "Contents/Resources";

    // The extension may come with or without its dot, or as part of the name. Settings exists only
    // in English and About only in Base, so a French lookup must go through both folders.
    // Contents/Secret.txt exists, so its two rows fail because the path leaves Resources.
    struct Case {
        const char* name;
        const char* extension;
        std::optional<fs::path> found;
    } cases[] = {
        { "Acknowledgements", "rtf", resources / "Acknowledgements.rtf" },
        { "Acknowledgements", ".rtf", resources / "Acknowledgements.rtf" },
        { "Acknowledgements.rtf", "", resources / "Acknowledgements.rtf" },
        { "Shared", "png", resources / "Shared.png" },
        { "French", "png", resources / "fr.lproj/French.png" },
        { "Settings", "layout", resources / "en.lproj/Settings.layout" },
        { "About", "layout", resources / "Base.lproj/About.layout" },
        { "Images/Star", "png", resources / "Images/Star.png" },
        { "Acknowledgements", "txt", std::nullopt },
        { "../Secret", "txt", std::nullopt },
        { "Images/../../Secret", "txt", std::nullopt },
        { "/etc/passwd", "", std::nullopt },
        { "", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.extension);
        auto path = bundle->pathForResource(c.name, c.extension);
        EXPECT_EQ(path, c.found ? std::optional(c.found->string()) : std::nullopt);
    }
}

TEST_F(BundleTest, LocalizedStringsComeFromTheLanguageThenEnglishThenBase)
{
    write("Contents/Resources/de.lproj/Localizable.strings", "\"Quit\" = \"Beenden\";");
    write("Contents/Resources/en.lproj/Localizable.strings",
        "/* English */\n\"Quit\" = \"Quit\";\n\"SETTINGS_TAB\" = \"Settings\";\n\"EMPTY\" = \"\";");
    write("Contents/Resources/Base.lproj/Localizable.strings", "\"BASE_ONLY\" = \"From base\";");
    write("Contents/Resources/en.lproj/About.strings", "\"COPYRIGHT\" = \"All rights reserved\";");
    // The table ends before its value, so it cannot be parsed, and looking up A gives back the
    // key.
    write("Contents/Resources/en.lproj/Broken.strings", "\"A\" = ");
    // Builds a UTF-16 little-endian table by hand: the byte order mark, then a zero byte after
    // each ASCII character, so H becomes 48 00.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("\"HELLO\" = \"Hallo\";")) {
        utf16 += c;
        utf16 += '\0';
    }
    write("Contents/Resources/de.lproj/Greeting.strings", utf16);
    // The next two files sit where a careless join would lead. From Resources, the language
    // "../fr" gives Contents/fr.lproj; from en.lproj, the table "../../Outside" gives
    // Contents/Outside.strings. A result of "Leaked" means that one of them was read.
    write("Contents/fr.lproj/Localizable.strings", "\"Quit\" = \"Leaked\";");
    write("Contents/Outside.strings", "\"Quit\" = \"Leaked\";");

    // The fallback runs per key and not per table: German has a Localizable table, yet
    // SETTINGS_TAB comes from English and BASE_ONLY from Base. "de-AT" falls back to de. A missing
    // key gives the passed value, or the key itself when that value is absent or empty. A key
    // whose text is empty counts as found, so EMPTY ignores its fallback.
    struct Case {
        const char* language;
        const char* key;
        std::optional<std::string> value;
        std::optional<std::string> table;
        const char* expected;
    } cases[] = {
        { nullptr, "Quit", std::nullopt, std::nullopt, "Quit" },
        { "de", "Quit", std::nullopt, std::nullopt, "Beenden" },
        { "de-AT", "Quit", std::nullopt, std::nullopt, "Beenden" },
        { "de", "SETTINGS_TAB", std::nullopt, std::nullopt, "Settings" },
        { "de", "BASE_ONLY", std::nullopt, std::nullopt, "From base" },
        { "de", "HELLO", std::nullopt, "Greeting", "Hallo" },
        { "../fr", "Quit", std::nullopt, std::nullopt, "Quit" },
        { nullptr, "EMPTY", "fallback", std::nullopt, "" },
        { nullptr, "COPYRIGHT", std::nullopt, "About", "All rights reserved" },
        { nullptr, "COPYRIGHT", std::nullopt, "", "COPYRIGHT" },
        { nullptr, "MISSING_KEY", "Given value", std::nullopt, "Given value" },
        { nullptr, "MISSING_KEY", "", std::nullopt, "MISSING_KEY" },
        { nullptr, "Quit", "Given value", "NoSuchTable", "Given value" },
        { nullptr, "A", std::nullopt, "Broken", "A" },
        { nullptr, "Quit", std::nullopt, "../../Outside", "Quit" },
    };
    // One bundle serves all the rows while the language changes, so the language must be read at
    // each lookup. Tables kept in memory must not be mixed between languages: Quit gives "Quit",
    // then "Beenden", and later "Quit" again.
    auto bundle = openApp();
    ASSERT_NE(bundle, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "default") + " " + c.key);
        if (c.language)
            ::setenv("VANTORY_LANGUAGE", c.language, 1);
        else
            ::unsetenv("VANTORY_LANGUAGE");
        EXPECT_EQ(bundle->localizedStringForKey(c.key, c.value, c.table), c.expected);
    }
}

TEST_F(BundleTest, StringTablesAreReadOncePerBundle)
{
    write("Contents/Resources/en.lproj/Localizable.strings", "\"Quit\" = \"Quit\";");
    auto bundle = openApp();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->localizedStringForKey("Quit"), "Quit");

    // The file changes after its first use. The open bundle keeps the old text, while a newly
    // opened one reads "Leave", so the tables are kept per bundle and not for the whole process.
    write("Contents/Resources/en.lproj/Localizable.strings", "\"Quit\" = \"Leave\";");

    EXPECT_EQ(bundle->localizedStringForKey("Quit"), "Quit");
    EXPECT_EQ(openApp()->localizedStringForKey("Quit"), "Leave");
}

TEST_F(BundleTest, TheMainBundleIsTheOneSetOrElseFoundFromTheExecutable)
{
    Bundle::setMainBundlePath(app.string());
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.example.vantory");
    // Compares the pointers: repeated calls return the same object, not an equal copy.
    EXPECT_EQ(Bundle::mainBundle(), Bundle::mainBundle());

    // Setting a path replaces the main bundle already in use. For a folder that does not exist,
    // bundleWithPath gives null, but mainBundle still gives an object with an empty info
    // dictionary, so callers can use it without a null check.
    Bundle::setMainBundlePath((root / "Nowhere.app").string());
    ASSERT_NE(Bundle::mainBundle(), nullptr);
    EXPECT_TRUE(Bundle::mainBundle()->infoDictionary().empty());

    // This test binary lies in no application bundle: its main bundle is its own folder, and
    // its executable is the running one.
    Bundle::setMainBundlePath("");
    // On Linux this link names the running binary, which gives the expected folder wherever the
    // tests were built.
    auto self = fs::read_symlink("/proc/self/exe");
    ASSERT_NE(Bundle::mainBundle(), nullptr);
    EXPECT_EQ(Bundle::mainBundle()->bundlePath(), self.parent_path().string());
    EXPECT_EQ(Bundle::mainBundle()->executablePath(), self.string());
}

TEST(BundlePathForExecutableTest, IsTheApplicationHoldingTheExecutableOrItsFolder)
{
    // For the first row, dropping the file name, MacOS and Contents leaves
    // /Applications/Vantory.app. The ".." row gives the same result, so the path is normalised
    // before its folders are compared. A MacOS folder without Contents above it does not count,
    // and in the last row nothing but the root would be left, so the executable's own folder is
    // the answer.
    struct Case {
        const char* executable;
        const char* bundle;
    } cases[] = {
        { "/Applications/Vantory.app/Contents/MacOS/Vantory", "/Applications/Vantory.app" },
        { "/Applications/Vantory.app/Contents/MacOS/Lampwick", "/Applications/Vantory.app" },
        { "/Applications/Vantory.app/Contents/MacOS/../MacOS/Lampwick", "/Applications/Vantory.app" },
        { "/work/build/app/Vantory", "/work/build/app" },
        { "/opt/MacOS/tool", "/opt/MacOS" },
        { "/Contents/MacOS/tool", "/Contents/MacOS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bundle::bundlePathForExecutable(c.executable), c.bundle) << c.executable;
}
