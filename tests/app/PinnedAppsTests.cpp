#include "tests/app/SwitcherFixture.h"

#include "app/model/RunningApplicationItem.h"
#include "platform/appkit/RunningApplication.h"

namespace apptest {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// Accepts any value as the tile data, not just a dictionary, so that malformed tiles can be built
// with the same wrapper as good ones.
PlistValue tile(PlistValue tileData)
{
    return PlistDictionary { { "tile-data", std::move(tileData) }, { "tile-type", "file-tile" } };
}

PlistValue appTile(const std::string& identifier)
{
    return tile(PlistDictionary { { "bundle-identifier", identifier }, { "file-label", "Some App" } });
}

class PinnedAppsTest : public SwitcherTest {
protected:
    // The list is loaded when the launch first shows the switcher, so what a test stores
    // comes first.
    void setDock(PlistValue persistentApps)
    {
        platform::UserDefaults dock("com.apple.Dock");
        dock.setObjectForKey(std::move(persistentApps), "persistent-apps");
    }

    std::vector<std::string> pinnedIdentifiers()
    {
        std::vector<std::string> identifiers;
        for (const auto& entry : vantory::pinnedApps())
            identifiers.push_back(entry->bundleIdentifier().value_or("<none>"));
        return identifiers;
    }

    // Goes through prefs(), so it reads the store made before the launch or the running app's
    // standard defaults, whichever applies at that moment. Empty means that nothing has been
    // written.
    std::optional<PlistValue> stored() { return prefs().objectForKey("PinnedApps"); }

    static PlistValue strings(std::vector<std::string> values) { return PlistArray(values.begin(), values.end()); }
};

TEST_F(PinnedAppsTest, AbsentListImportsTheDockSkippingJunkTilesAndWritesNothing)
{
    // Four of these eleven tiles survive, in Dock order. A tile needs dictionary data holding a
    // string identifier, so the number 42 and the array are dropped. The empty string is still a
    // string and is kept.
    setDock(PlistArray {
        appTile("com.example.One"),
        tile(PlistDictionary { { "file-label", "No identifier" } }),
        appTile("com.example.Two"),
        PlistValue("not a tile"),
        PlistValue(PlistDictionary {}),
        tile(PlistValue(PlistDictionary {})),
        tile(PlistValue(PlistArray { "com.example.Array" })),
        tile(PlistDictionary { { "bundle-identifier", 42 } }),
        PlistValue(PlistDictionary { { "tile-type", "spacer-tile" } }),
        appTile(""),
        appTile("com.example.Three"),
    });
    launchVantory();

    EXPECT_EQ(pinnedIdentifiers(), (std::vector<std::string> { "com.example.One", "com.example.Two", "", "com.example.Three" }));
    // Importing fills only the list in memory; the preference stays absent until something is
    // pinned or unpinned.
    EXPECT_FALSE(stored());
}

// One value for the Dock's persistent-apps key; no value means the key is not set at all.
struct DockCase {
    const char* name;
    std::optional<PlistValue> persistentApps;
};

class DockWithoutTiles : public PinnedAppsTest, public ::testing::WithParamInterface<DockCase> { };

TEST_P(DockWithoutTiles, GivesAnEmptyList)
{
    if (GetParam().persistentApps)
        setDock(*GetParam().persistentApps);
    launchVantory();
    EXPECT_TRUE(vantory::pinnedApps().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DockWithoutTiles,
    ::testing::Values(DockCase { "Absent", std::nullopt }, DockCase { "EmptyArray", PlistValue(PlistArray {}) },
        DockCase { "String", PlistValue("com.example.One") }, DockCase { "Dictionary", PlistValue(PlistDictionary { { "a", 1 } }) },
        DockCase { "Number", PlistValue(3) }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PinnedAppsTest, StoredEmptyArrayMeansNoPinsAndNoImport)
{
    // The Dock has an app to offer, so a wrongly triggered import would show up as one entry
    // instead of an empty list.
    setDock(PlistArray { appTile("com.example.One") });
    prefs().setObjectForKey(PlistValue(PlistArray {}), "PinnedApps");
    launchVantory();

    EXPECT_TRUE(vantory::pinnedApps().empty());
}

struct StoredCase {
    const char* name;
    PlistValue value;
};

// A stored value of the wrong shape is treated like an absent one when the list is loaded.
class StoredValueThatIsNotAListOfStrings : public PinnedAppsTest, public ::testing::WithParamInterface<StoredCase> { };

TEST_P(StoredValueThatIsNotAListOfStrings, IsIgnoredForTheDockAndOverwrittenAtTheNextPin)
{
    setDock(PlistArray { appTile("com.example.One") });
    prefs().setObjectForKey(GetParam().value, "PinnedApps");
    launchVantory();

    EXPECT_EQ(pinnedIdentifiers(), (std::vector<std::string> { "com.example.One" }));
    // The unusable value is not cleared or repaired by the load. It stays as it was until the pin
    // below replaces it with the imported list plus the new entry.
    EXPECT_EQ(stored(), GetParam().value);

    vantory::pin(vantory::PinnedApp(std::string("com.example.New")));
    EXPECT_EQ(stored(), strings({ "com.example.One", "com.example.New" }));
}

// One wrong element spoils the whole list: for A, 7, B the result is the Dock's One, not A and B.
INSTANTIATE_TEST_SUITE_P(Cases, StoredValueThatIsNotAListOfStrings,
    ::testing::Values(StoredCase { "StringsAndANumber", PlistValue(PlistArray { "com.example.A", 7, "com.example.B" }) },
        StoredCase { "AString", PlistValue("com.example.A") }, StoredCase { "ANumber", PlistValue(1) },
        StoredCase { "ADictionary", PlistValue(PlistDictionary { { "com.example.A", true } }) },
        StoredCase { "NestedArray", PlistValue(PlistArray { PlistValue(PlistArray { PlistValue("com.example.A") }) }) }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PinnedAppsTest, PinningAfterADockImportStoresTheWholeListPlusTheNewOne)
{
    setDock(PlistArray { appTile("com.example.One"), appTile("com.example.Two") });
    launchVantory();
    // These two checks fix the starting point: two imported entries in memory and nothing stored,
    // so the later write must include entries that were never saved before.
    ASSERT_EQ(vantory::pinnedApps().size(), 2u);
    ASSERT_FALSE(stored());

    auto editorApp = desktop.launch(editor);
    desktop.runUntilIdle();
    vantory::RunningApplicationItem running(platform::RunningApplication::runningApplicationWithProcessIdentifier(editorApp));
    ASSERT_FALSE(vantory::isPinned(running));
    vantory::pin(running);

    EXPECT_TRUE(vantory::isPinned(running));
    EXPECT_EQ(stored(), strings({ "com.example.One", "com.example.Two", editor }));
    // The editor is running, yet its pinned entry counts as terminated: the entry in the list does
    // not follow the process it was pinned from.
    EXPECT_TRUE(vantory::pinnedApps().back()->isTerminated());
}

TEST_F(PinnedAppsTest, UnpinRemovesEveryDuplicateAndAlwaysRewrites)
{
    // A, B, A becomes just B, so removal does not stop at the first match.
    prefs().setObjectForKey(strings({ "com.example.A", "com.example.B", "com.example.A" }), "PinnedApps");
    launchVantory();
    vantory::unpin(vantory::PinnedApp(std::string("com.example.A")));
    EXPECT_EQ(pinnedIdentifiers(), (std::vector<std::string> { "com.example.B" }));
    EXPECT_EQ(stored(), strings({ "com.example.B" }));

    // Changed behind the store's back: an unpin of something not pinned writes the list again.
    prefs().setObjectForKey(strings({ "changed" }), "PinnedApps");
    // Nothing in memory matches, but the list is written all the same, and "changed" gives way to
    // the B held in memory.
    vantory::unpin(vantory::PinnedApp(std::string("com.example.Missing")));
    EXPECT_EQ(stored(), strings({ "com.example.B" }));
}

TEST_F(PinnedAppsTest, ItemWithoutIdentifierIsNeverPinnedNorPinnable)
{
    prefs().setObjectForKey(strings({ "com.example.A" }), "PinnedApps");
    launchVantory();
    // With no identifier there is nothing to compare or store, so pinning has to leave both the
    // list and the preference untouched.
    vantory::PinnedApp nameless(std::nullopt);

    EXPECT_FALSE(vantory::isPinned(nameless));
    vantory::pin(nameless);
    EXPECT_EQ(pinnedIdentifiers(), (std::vector<std::string> { "com.example.A" }));
    EXPECT_EQ(stored(), strings({ "com.example.A" }));
}

TEST_F(PinnedAppsTest, ListIsReadOnceDuringARun)
{
    prefs().setObjectForKey(strings({ "com.example.A" }), "PinnedApps");
    launchVantory();
    ASSERT_EQ(vantory::pinnedApps().size(), 1u);
    // Written after the launch has loaded the list, so the two new identifiers must not appear.
    prefs().setObjectForKey(strings({ "com.example.B", "com.example.C" }), "PinnedApps");

    EXPECT_EQ(pinnedIdentifiers(), (std::vector<std::string> { "com.example.A" }));
}

TEST_F(PinnedAppsTest, IsPinnedComparesExactly)
{
    prefs().setObjectForKey(strings({ "com.example.Editor" }), "PinnedApps");
    launchVantory();

    EXPECT_TRUE(vantory::isPinned(vantory::PinnedApp(std::string("com.example.Editor"))));
    // Differs from the stored identifier only in the case of one letter, which is enough to make
    // it a different app.
    EXPECT_FALSE(vantory::isPinned(vantory::PinnedApp(std::string("com.example.editor"))));
}

} // namespace
} // namespace apptest
