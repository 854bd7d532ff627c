/*
 * Checks how an entry for one application finds its path, icon and title, what an override adds to
 * it, and how entries compare and hash. The fixture tests work on a test desktop made anew for
 * each of them, and add or delete application files between reads to tell a kept value from a new
 * look-up. The equality and kind tests need no desktop, because they use only identifiers and
 * kinds.
 */
#include "overrides/AppListItem.h"
#include "overrides/AppOverride.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>

using namespace vantory;
using testsupport::TestDesktop;
namespace fs = std::filesystem;

namespace {

struct AppListItemTest : ::testing::Test {
    TestDesktop desktop { TestDesktop::Options { true } };

    // Gives the full path of a system icon below the test desktop's root. Comparing it with an
    // image's filePath shows which file the image was loaded from, not merely that there is one.
    std::string coreTypes(const std::string& file) const
    {
        return desktop.root() + "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/" + file;
    }
    // Adds the application only when called. Where a test puts this call, before or after the
    // first read of an entry, decides whether that entry can find a path.
    void installLater() const
    {
        desktop.writeApp("Later", { { "CFBundleIdentifier", "<string>com.example.Later</string>" }, { "CFBundleExecutable", "<string>Later</string>" } });
    }
};

} // namespace

TEST_F(AppListItemTest, AnInstalledApplicationHasItsPathIconAndDisplayName)
{
    AppListItem editor("com.example.Editor");
    EXPECT_EQ(editor.path(), desktop.appPath("Editor"));
    EXPECT_EQ(editor.title(), "Editor");
    ASSERT_TRUE(editor.icon());
    EXPECT_EQ(editor.icon()->filePath(), desktop.appPath("Editor") + "/Contents/Resources/Editor.icns");

    // Unlike Editor, Notes has a bundle but no icon file in it, so the icon falls back to the
    // generic one although the application is installed.
    AppListItem notes("com.example.Notes");
    EXPECT_EQ(notes.icon()->filePath(), coreTypes("GenericApplicationIcon.icns")) << "an application without an icon of its own";
}

TEST_F(AppListItemTest, AnUnknownApplicationIsNamedAfterItsIdentifier)
{
    // The title is made from the last part of the identifier, with the first letter raised and the
    // others lowered: "photoEditor" becomes "Photoeditor". A last part that is empty, or an
    // identifier without a dot, gives an empty title and not the whole identifier.
    struct Case {
        const char* bundleID;
        const char* title;
    } cases[] = {
        { "com.unknown.notes", "Notes" },
        { "com.unknown.photoEditor", "Photoeditor" },
        { "com.unknown.TextPad", "Textpad" },
        { "com.unknown.", "" },
        { "nodots", "" },
    };
    for (const auto& c : cases) {
        AppListItem item(c.bundleID);
        EXPECT_FALSE(item.path()) << c.bundleID;
        EXPECT_EQ(item.title(), c.title) << c.bundleID;
        // A missing path must not mean a missing icon: callers get a valid generic image even for
        // an application that is not there.
        ASSERT_TRUE(item.icon());
        EXPECT_TRUE(item.icon()->isValid());
        EXPECT_EQ(item.icon()->filePath(), coreTypes("GenericApplicationIcon.icns")) << c.bundleID;
    }
}

TEST_F(AppListItemTest, TheWorkspaceGivesGenericIconsByFileType)
{
    auto& workspace = platform::Workspace::sharedWorkspace();
    EXPECT_EQ(workspace.iconForFileType("app")->filePath(), coreTypes("GenericApplicationIcon.icns"));
    EXPECT_EQ(workspace.iconForFileType("public.folder")->filePath(), coreTypes("GenericFolderIcon.icns"));
    EXPECT_EQ(workspace.iconForFileType("txt")->filePath(), coreTypes("GenericDocumentIcon.icns"));

    // This has to come after the checks above, since the first of them expects the very file that
    // is removed here.
    fs::remove(coreTypes("GenericApplicationIcon.icns"));
    auto fallback = workspace.iconForFileType("app");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name(), std::string(platform::ImageNameGenericApplicationIcon)) << "the system's own image when the file is gone";
}

TEST_F(AppListItemTest, CreationLooksNothingUpAndTheFirstReadIsKept)
{
    AppListItem later("com.example.Later");
    installLater();
    EXPECT_EQ(later.path(), desktop.appPath("Later")) << "the look-up happens at the first read, not at creation";

    // With the bundle gone, a second look-up would find nothing, so an unchanged path can only be
    // the value kept from the first read.
    fs::remove_all(desktop.appPath("Later"));
    EXPECT_EQ(later.path(), desktop.appPath("Later"));
    EXPECT_EQ(later.title(), "Later");
    EXPECT_FALSE(AppListItem("com.example.Later").path()) << "a new entry looks again";
}

TEST_F(AppListItemTest, AFailedLookUpIsKeptToo)
{
    // The first read comes before the installation here, so the entry keeps "no path" as its
    // answer. Callers that want to see a newly installed application have to make a new entry, as
    // the last check does.
    AppListItem later("com.example.Later");
    EXPECT_FALSE(later.path());
    // Read before the installation and held, so that the comparison further down is between two
    // reads of the same entry.
    auto icon = later.icon();
    installLater();
    EXPECT_FALSE(later.path());
    EXPECT_EQ(later.title(), "Later") << "from the identifier, since the path stayed none";
    EXPECT_EQ(later.icon(), icon) << "the same image object, not a second look-up";
    EXPECT_TRUE(AppListItem("com.example.Later").path());
}

TEST_F(AppListItemTest, AssignedIconAndTitleReplaceTheLookUp)
{
    AppListItem editor("com.example.Editor");
    int titleChanges = 0;
    auto token = editor.observeValueForKey("title", [&] { ++titleChanges; });
    ASSERT_TRUE(token);
    // Asking to observe a key that cannot be observed gives an empty result, which callers can
    // test. The same happens below for "kind" on a plain entry.
    EXPECT_FALSE(editor.observeValueForKey("path", [] {})) << "path cannot change";

    editor.setTitle("My Editor");
    EXPECT_EQ(editor.title(), "My Editor");
    EXPECT_EQ(titleChanges, 1);

    auto image = platform::Image::imageNamed(platform::ImageNameFolder);
    editor.setIcon(image);
    EXPECT_EQ(editor.icon(), image);

    AppOverride entry("com.example.Editor");
    int kindChanges = 0;
    auto kindToken = entry.observeValueForKey("kind", [&] { ++kindChanges; });
    // A new override has kind 2, so 5 is a real change and has to be reported exactly once.
    entry.setKind(5);
    EXPECT_EQ(kindChanges, 1);
    EXPECT_FALSE(editor.observeValueForKey("kind", [] {})) << "only overrides have a kind";
}

// Equality depends on the direction: the other entry must be of the receiver's class or a subclass
// of it. A plain entry therefore equals an override, while the override does not equal the plain
// entry. Kinds are not compared, and identifiers are compared with regard to case.
TEST(AppListItemEqualityTest, SameClassOrSubclassAndSameIdentifier)
{
    AppListItem item("com.example.Editor");
    AppListItem sameItem("com.example.Editor");
    AppOverride entry("com.example.Editor");
    AppOverride otherKind("com.example.Editor");
    otherKind.setKind(7);
    AppListItem otherCase("com.example.editor");
    AppOverride otherApp("com.example.Notes");

    struct Case {
        const char* name;
        // References keep the real class of each entry. Copies of type AppListItem would cut the
        // overrides down to plain entries, and the rows about direction would test nothing.
        const AppListItem& receiver;
        const AppListItem& other;
        bool equal;
    } cases[] = {
        { "two plain entries", item, sameItem, true },
        { "a plain entry and an override", item, entry, true },
        { "an override and a plain entry", entry, item, false },
        { "two overrides with other kinds", entry, otherKind, true },
        { "identifiers differing in case", item, otherCase, false },
        { "other applications", entry, otherApp, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.receiver.isEqual(c.other), c.equal) << c.name;
        // Equal entries must have equal hashes, or a hashed set could hold both. Unequal entries
        // may share a hash, so nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(c.receiver.hash(), c.other.hash()) << c.name;
        }
    }
}

TEST(AppListItemEqualityTest, SetsKeepOneEntryPerApplication)
{
    // The hash and equality types make the set compare the entries behind the pointers. With the
    // defaults for shared_ptr it would compare addresses and accept both Editor entries.
    std::unordered_set<std::shared_ptr<AppListItem>, AppListItemHash, AppListItemEqual> set;
    auto first = std::make_shared<AppOverride>("com.example.Editor");
    auto second = std::make_shared<AppOverride>("com.example.Editor");
    second->setKind(4);
    EXPECT_TRUE(set.insert(first).second);
    // A refused insert changes nothing: the set still holds the first object with its kind 2, and
    // kind 4 is not taken over.
    EXPECT_FALSE(set.insert(second).second);
    EXPECT_TRUE(set.insert(std::make_shared<AppOverride>("com.example.Notes")).second);
    EXPECT_EQ(set.size(), 2u);
}

TEST(AppOverrideKindTest, CasesAreTheNumbersZeroToSeven)
{
    EXPECT_EQ(AppOverride("com.example.Editor").kind(), 2);

    for (std::int64_t raw = 0; raw <= 7; ++raw) {
        auto kind = AppOverride::kindWithRawValue(raw);
        ASSERT_TRUE(kind) << raw;
        EXPECT_EQ(AppOverride::rawValue(*kind), raw);
    }
    // Just outside both ends, then the extremes. The extremes would expose a narrowing before the
    // range check: the lowest 32 bits of the smallest value are all zero, so it would pass as kind
    // 0.
    for (std::int64_t raw : { std::int64_t { -1 }, std::int64_t { 8 }, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max() })
        EXPECT_FALSE(AppOverride::kindWithRawValue(raw)) << raw;

    using Kind = AppOverride::Kind;
    const Kind inOrder[] = { Kind::mode0, Kind::mode1, Kind::mode2, Kind::mode3, Kind::mode4, Kind::mode5, Kind::mode6, Kind::mode7 };
    // Stops the test on a wrong size, since the loop reads indexes 0 to 7.
    ASSERT_EQ(AppOverride::allKinds.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(AppOverride::allKinds[i], inOrder[i]) << i;

    // The key ends in the raw number of the kind, so renumbering the kinds would also change which
    // text each one gets.
    EXPECT_EQ(AppOverride::localizationKey(Kind::mode1), "APPOVERRIDE_1");
    EXPECT_EQ(AppOverride::localizationKey(Kind::mode7), "APPOVERRIDE_7");
}
