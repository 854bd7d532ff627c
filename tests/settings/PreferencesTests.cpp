/*
 * Checks the typed settings against the standard store: defaults registered on first use, reading
 * of whatever the store holds, and writing back. Values pass between store() and the setting
 * accessors in both directions. Calling an accessor registers its default, so a check that a key
 * is absent has to come before the first call.
 */
#include "PreferencesFixture.h"

#include "settings/PreferenceKeys.h"

using namespace vantory;
using platform::PlistValue;

namespace {

struct IntegerSetting {
    const char* key;
    // A function pointer rather than a reference, so that building the table registers nothing.
    DefaultsSetting<std::int64_t>& (*setting)();
};

const IntegerSetting integerSettings[] = {
    { PreferenceKey::settingsTab, &settingsTabSetting },
    { PreferenceKey::versionShown, &versionShownSetting },
    { PreferenceKey::appSwitchCount, &appSwitchCountSetting },
    { PreferenceKey::warmControlStrip, &warmControlStripSetting },
};

} // namespace

using PreferencesTests = PreferencesFixture;

TEST_F(PreferencesTests, FirstUseRegistersTheDefaultInMemoryOnly)
{
    EXPECT_FALSE(store().objectForKey(PreferenceKey::controlStrip));
    EXPECT_EQ(&controlStripSetting(), &controlStripSetting());
    EXPECT_EQ(store().objectForKey(PreferenceKey::controlStrip), PlistValue(true));
    EXPECT_TRUE(controlStripSetting().get());

    for (const auto& integer : integerSettings) {
        EXPECT_FALSE(store().objectForKey(integer.key)) << integer.key << " registered before its first use";
        EXPECT_EQ(integer.setting().key(), integer.key);
        EXPECT_EQ(integer.setting().get(), 0) << integer.key;
        EXPECT_EQ(store().objectForKey(integer.key), PlistValue(0)) << integer.key;
    }

    // Registrations are not persisted: the domain as another process reads it has none.
    ASSERT_TRUE(store().synchronize());
    // A second instance on the same domain starts from what synchronize() wrote and does not see
    // the registrations held by store().
    platform::UserDefaults fromDisk(domain);
    EXPECT_FALSE(fromDisk.objectForKey(PreferenceKey::controlStrip));
    EXPECT_FALSE(fromDisk.objectForKey(PreferenceKey::settingsTab));
}

TEST_F(PreferencesTests, GetReadsExactIntegersAndFallsBackOnAnythingElse)
{
    struct Case {
        PlistValue stored;
        std::int64_t expected;
    };
    // A real with no fraction counts as an integer, so 3.0 reads as 3, while 3.5 is not rounded
    // and gives the default 0. ~0ull is above the largest std::int64_t and falls back too.
    const Case cases[] = {
        { 7, 7 },
        { -2, -2 },
        { 3.0, 3 },
        { 3.5, 0 },
        { "1", 0 },
        { true, 0 },
        { platform::Data { 1 }, 0 },
        { ~0ull, 0 },
        { platform::PlistArray { 1 }, 0 },
    };
    for (const Case& testCase : cases) {
        store().setObjectForKey(testCase.stored, PreferenceKey::settingsTab);
        EXPECT_EQ(settingsTabSetting().get(), testCase.expected) << testCase.expected;
    }

    const std::pair<PlistValue, bool> flags[] = { { false, false }, { 0, false }, { 1, true }, { 2, true }, { "NO", false }, { "0", false }, { "YES", true } };
    for (const auto& [stored, expected] : flags) {
        store().setObjectForKey(stored, PreferenceKey::controlStrip);
        EXPECT_EQ(controlStripSetting().get(), expected);
    }
}

TEST_F(PreferencesTests, ModifyIncrementsFromTheDefaultAndStoresAnInteger)
{
    // Text is no integer, so modify() starts from the default 0 and the first increment replaces
    // the text with 1; the second goes on from there to 2.
    store().setObjectForKey(PlistValue("many"), PreferenceKey::appSwitchCount);
    appSwitchCountSetting().modify([](std::int64_t& count) { ++count; });
    EXPECT_EQ(store().objectForKey(PreferenceKey::appSwitchCount), PlistValue(1));
    appSwitchCountSetting().modify([](std::int64_t& count) { ++count; });
    EXPECT_EQ(appSwitchCountSetting().get(), 2);

    controlStripSetting().set(false);
    EXPECT_EQ(store().objectForKey(PreferenceKey::controlStrip), PlistValue(false));
}
