/*
 * Tests the move of a shortcut from the old preference key shortcutToggle to the key shortcut. The
 * helpers build a legacy archive by hand and decode the stored result. Each test puts values in
 * the store, calls migrateLegacyShortcut and looks at both keys. A usable legacy value replaces
 * the shortcut and its old key is removed; an unusable one leaves both keys as they were. One test
 * switches off secure coding on MASShortcutShim, the class through which the old objects are
 * decoded.
 */
#include "PreferencesFixture.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/shortcut/Shortcut.h"
#include "settings/LegacyShortcutMigration.h"
#include "settings/MASShortcutShim.h"
#include "settings/PreferenceKeys.h"

#include <type_traits>

using namespace vantory;
using platform::Data;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using platform::Uid;

// Only the unarchiver makes one: no constructor, copy or assignment is open to anyone else.
static_assert(!std::is_default_constructible_v<MASShortcutShim>);
static_assert(!std::is_constructible_v<MASShortcutShim, std::int64_t, std::uint64_t>);
static_assert(!std::is_copy_constructible_v<MASShortcutShim> && !std::is_copy_assignable_v<MASShortcutShim>);

namespace {

// Each is a single bit, so the two combine with | to 0x120000 and can be told apart again.
constexpr std::uint64_t command = 0x100000;
constexpr std::uint64_t shift = 0x20000;

// A legacy "ShortcutToggle" value laid out as the platform's archiver wrote it: the root object
// with its integer fields, then its class entry.
Data legacyArchive(PlistDictionary fields, const std::string& className = "MASShortcut")
{
    // A Uid is an index into "$objects": 0 is "$null", 1 the root object and 2 its class entry.
    // The order of that array and the numbers used here and in "$top" must change together.
    fields.emplace("$class", Uid { 2 });
    PlistDictionary archive {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", PlistDictionary { { "root", Uid { 1 } } } },
        { "$objects", PlistArray { "$null", fields, PlistDictionary { { "$classname", className }, { "$classes", PlistArray { className, "NSObject" } } } } },
    };
    return platform::writePropertyList(archive, platform::PlistFormat::Binary).value();
}

// Takes property list values and not integers, so that a test can also store a field of the wrong
// type, such as the string "49".
PlistDictionary legacyFields(PlistValue keyCode, PlistValue modifierFlags)
{
    return PlistDictionary { { "KeyCode", std::move(keyCode) }, { "ModifierFlags", std::move(modifierFlags) } };
}

// Gives null both when nothing is stored and when the data does not decode to a Shortcut, so one
// check for null covers both.
std::shared_ptr<platform::Shortcut> storedShortcut(platform::UserDefaults& store)
{
    auto data = store.dataForKey(PreferenceKey::shortcut);
    if (!data)
        return nullptr;
    auto shortcut = platform::KeyedUnarchiver::unarchivedObjectOfClass<platform::Shortcut>(*data);
    return shortcut ? *shortcut : nullptr;
}

} // namespace

using LegacyShortcutMigrationTests = PreferencesFixture;

TEST_F(LegacyShortcutMigrationTests, ValidLegacyShortcutReplacesShortcutAndRemovesTheOldKey)
{
    struct Case {
        const char* name;
        PlistDictionary fields;
        bool existingShortcut;
        std::uint16_t keyCode;
        std::uint64_t modifierFlags;
    };
    // 65535 is the largest key code that fits 16 bits. A missing key code counts as 0, which is a
    // valid key, whereas missing modifier flags make the value unusable, as the next test shows.
    const Case cases[] = {
        { "space with command and shift", legacyFields(49, static_cast<long long>(command | shift)), false, 49, command | shift },
        { "replaces an existing shortcut", legacyFields(49, static_cast<long long>(command | shift)), true, 49, command | shift },
        { "largest key code", legacyFields(65535, static_cast<long long>(command)), false, 65535, command },
        { "absent key code reads as 0", PlistDictionary { { "ModifierFlags", static_cast<long long>(shift) } }, false, 0, shift },
    };
    for (const Case& testCase : cases) {
        // Removes the previous row's result, which could otherwise pass for this row's.
        store().removeObjectForKey(PreferenceKey::shortcut);
        if (testCase.existingShortcut) {
            // Differs from the expected shortcut in key code and flags, so a migration that left
            // it in place would be noticed.
            platform::Shortcut existing(0, command, "a", "a");
            store().setObjectForKey(PlistValue(platform::KeyedArchiver::archivedDataWithRootObject(existing, true).value()), PreferenceKey::shortcut);
        }
        store().setObjectForKey(PlistValue(legacyArchive(testCase.fields)), PreferenceKey::shortcutToggle);

        migrateLegacyShortcut();

        EXPECT_FALSE(store().objectForKey(PreferenceKey::shortcutToggle)) << testCase.name;
        auto shortcut = storedShortcut(store());
        ASSERT_TRUE(shortcut) << testCase.name;
        EXPECT_EQ(*shortcut, platform::Shortcut(testCase.keyCode, testCase.modifierFlags)) << testCase.name;
    }

    // A second launch finds nothing to do.
    auto before = store().objectForKey(PreferenceKey::shortcut);
    // The old key is gone by now, so the stored value must come through unchanged.
    migrateLegacyShortcut();
    EXPECT_EQ(store().objectForKey(PreferenceKey::shortcut), before);
}

TEST_F(LegacyShortcutMigrationTests, UnusableLegacyValueLeavesBothKeysAlone)
{
    const long long flags = static_cast<long long>(command | shift);
    // A well-formed property list without the archive's structure, so it fails at a later stage
    // than the "junk" bytes, which are no property list at all.
    PlistDictionary notAnArchive { { "KeyCode", 49 } };
    struct Case {
        const char* name;
        PlistValue legacy;
    };
    // The numeric cases sit just outside what is accepted. 65536 cut to 16 bits would be 0, a
    // valid key code, so it has to be refused by its range and not shortened. Flags of ~0 do not
    // fit a signed 64-bit integer.
    const Case cases[] = {
        { "modifier flags 0", legacyArchive(legacyFields(49, 0)) },
        { "negative modifier flags", legacyArchive(legacyFields(49, -1)) },
        { "modifier flags beyond 64 signed bits", legacyArchive(legacyFields(49, ~0ull)) },
        { "modifier flags absent", legacyArchive(PlistDictionary { { "KeyCode", 49 } }) },
        { "negative key code", legacyArchive(legacyFields(-1, flags)) },
        { "key code above 65535", legacyArchive(legacyFields(65536, flags)) },
        { "key code as a string", legacyArchive(legacyFields("49", flags)) },
        { "another class", legacyArchive(legacyFields(49, flags), "SRShortcut") },
        { "not a keyed archive", platform::writePropertyList(notAnArchive, platform::PlistFormat::Binary).value() },
        { "not a property list", Data { 'j', 'u', 'n', 'k' } },
        { "empty data", Data {} },
        { "not data", PlistValue("⌘⇧Space") },
    };
    // These bytes are no archive; they are compared for equality and never decoded here.
    const PlistValue existing = PlistValue(Data { 1, 2, 3 });
    // The pass without a shortcut shows that a failed migration creates none, and the pass with
    // one shows that it does not overwrite it.
    for (bool withShortcut : { false, true }) {
        for (const Case& testCase : cases) {
            if (withShortcut)
                store().setObjectForKey(existing, PreferenceKey::shortcut);
            else
                store().removeObjectForKey(PreferenceKey::shortcut);
            // Set again for each case, so a value removed by mistake in one row cannot affect the
            // next.
            store().setObjectForKey(testCase.legacy, PreferenceKey::shortcutToggle);

            migrateLegacyShortcut();

            EXPECT_EQ(store().objectForKey(PreferenceKey::shortcutToggle), testCase.legacy) << testCase.name;
            EXPECT_EQ(store().objectForKey(PreferenceKey::shortcut), withShortcut ? std::optional(existing) : std::nullopt) << testCase.name;
        }
    }
}

TEST_F(LegacyShortcutMigrationTests, NothingToMigrate)
{
    migrateLegacyShortcut();
    EXPECT_FALSE(store().objectForKey(PreferenceKey::shortcut));

    platform::Shortcut existing(12, command);
    PlistValue archived(platform::KeyedArchiver::archivedDataWithRootObject(existing, true).value());
    store().setObjectForKey(archived, PreferenceKey::shortcut);
    migrateLegacyShortcut();
    // Compares the stored value itself and not a decoded shortcut, so even rewriting it in another
    // form would fail.
    EXPECT_EQ(store().objectForKey(PreferenceKey::shortcut), archived);
}

TEST_F(LegacyShortcutMigrationTests, LegacyClassOutsideSecureCodingIsNotMigrated)
{
    // Key code and flags are both usable, so the refusal can come only from the secure coding
    // setting.
    PlistValue legacy(legacyArchive(legacyFields(49, static_cast<long long>(command))));
    store().setObjectForKey(legacy, PreferenceKey::shortcutToggle);
    MASShortcutShim::setSupportsSecureCoding(false);
    migrateLegacyShortcut();
    // The setting belongs to the class and outlives this test, so it is restored before the
    // expectations and later tests find it on.
    MASShortcutShim::setSupportsSecureCoding(true);
    EXPECT_EQ(store().objectForKey(PreferenceKey::shortcutToggle), legacy);
    EXPECT_FALSE(store().objectForKey(PreferenceKey::shortcut));
}
