/*
 * Checks that the global shortcut follows the archive stored under "Shortcut", both at launch and
 * on later changes. Each test stores a shortcut, launches, presses keys on the desktop and lets it
 * run until idle before looking at the switcher. The result of pressKey tells whether a registered
 * shortcut took the keys.
 */
#include "tests/app/SwitcherFixture.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/shortcut/Shortcut.h"

namespace apptest {
namespace {

// Encodes the shortcut as the preference holds it. A failed encoding ends the test through
// value().
platform::PlistValue archived(std::uint16_t keyCode, std::uint64_t modifiers)
{
    platform::Shortcut shortcut(keyCode, modifiers);
    return platform::PlistValue(platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true).value());
}

constexpr std::uint32_t space = 49;
constexpr std::uint32_t keyS = 1;

class GlobalShortcutTest : public SwitcherTest {
protected:
    bool switcherOpen() { return static_cast<bool>(delegate->appListTouchBar()); }
};

TEST_F(GlobalShortcutTest, StoredShortcutTogglesAndFollowsEveryChangeOfTheValue)
{
    prefs().setObjectForKey(archived(space, Command | Shift), "Shortcut");
    launchVantory();
    ASSERT_TRUE(switcherOpen());

    EXPECT_TRUE(desktop.pressKey(space, Command | Shift));
    // The press is only handed over at this point; the toggle happens while the desktop runs.
    desktop.runUntilIdle();
    EXPECT_FALSE(switcherOpen());
    EXPECT_TRUE(desktop.pressKey(space, Command | Shift));
    desktop.runUntilIdle();
    EXPECT_TRUE(switcherOpen());

    // A new value registers anew, and the old keys no longer reach Vantory.
    prefs().setObjectForKey(archived(keyS, Control | Option), "Shortcut");
    desktop.runUntilIdle();
    // Checked before the new keys are pressed, so a registration left over from the old value
    // would show.
    EXPECT_FALSE(desktop.pressKey(space, Command | Shift));
    EXPECT_TRUE(desktop.pressKey(keyS, Control | Option));
    desktop.runUntilIdle();
    EXPECT_FALSE(switcherOpen());

    // Removed, or replaced by something that is no shortcut: nothing is registered.
    prefs().removeObjectForKey("Shortcut");
    desktop.runUntilIdle();
    EXPECT_FALSE(desktop.pressKey(keyS, Control | Option));
    // Goes from no value to an unusable one, which must neither register anything nor revive the
    // last good shortcut.
    prefs().setObjectForKey(platform::PlistValue("not an archive"), "Shortcut");
    desktop.runUntilIdle();
    EXPECT_FALSE(desktop.pressKey(keyS, Control | Option));
}

TEST_F(GlobalShortcutTest, ShortcutPressedWhileTheFrontmostApplicationHasModeThreeTogglesNormally)
{
    prefs().setObjectForKey(archived(space, Command | Shift), "Shortcut");
    launchVantory();
    auto pid = launchApp(editor);
    ASSERT_TRUE(driver.server().setAppOverrides(nlohmann::json { { editor, 3 } }));

    EXPECT_TRUE(desktop.pressKey(space, Command | Shift));
    desktop.runUntilIdle();

    EXPECT_TRUE(switcherOpen());
    // Opening the switcher must not take the focus from the editor.
    EXPECT_EQ(desktop.frontmost(), pid);
}

} // namespace
} // namespace apptest
