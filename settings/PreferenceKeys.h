#pragma once

#include <string>
#include <string_view>

// Every key of Vantory's preferences domain. The five keys with a registered default are read
// and written through the DefaultsSetting accessors of Preferences.h; the others have no
// registered default and their readers apply their own fallback.
namespace vantory::PreferenceKey {

// Data: keyed archive of a platform::Shortcut. Absent means no global shortcut.
inline constexpr const char* shortcut = "Shortcut";
// Data: keyed archive of a "MASShortcut" ("KeyCode", "ModifierFlags"), written by earlier
// versions and removed by migrateLegacyShortcut.
inline constexpr const char* shortcutToggle = "ShortcutToggle";

// Boolean, default true: Vantory's button is in the Control Strip.
inline constexpr const char* controlStrip = "ControlStrip";
// Integer, default 0: the last selected settings tab (0 settings, 1 about).
inline constexpr const char* settingsTab = "SettingsTab";
// Integer, default 0: the build number when the settings window was last opened.
inline constexpr const char* versionShown = "VersionShown";
// Integer, default 0: the number of switches made through the switcher.
inline constexpr const char* appSwitchCount = "AppSwitchCount";
// Integer, default 0: the Control Strip process for which Lampwick last ran.
inline constexpr const char* warmControlStrip = "WarmControlStrip";

// Array of bundle identifiers; absent or holding anything but strings means the Dock's list.
inline constexpr const char* pinnedApps = "PinnedApps";
// Boolean, absent reads as false: pinned apps that are not running go after the running ones.
inline constexpr const char* hidePinned = "HidePinned";
// String: image file for the Control Strip button.
inline constexpr const char* iconPath = "IconPath";
// Real, seconds: press-and-hold duration. Read with doubleForKey; anything that is not at
// least 0.05 (absent, not a number, NaN) means 0.2.
inline constexpr const char* itemHold = "ItemHold";
// Real, 0 to 1: opacity of entries that are not running. Read with doubleForKey; anything
// that is not at least 0.05 means 0.6.
inline constexpr const char* terminatedAlpha = "TerminatedAlpha";
// Boolean, absent reads as false: no reminder that an update might be available.
inline constexpr const char* ignoreTimestamp = "IgnoreTimestamp";
// Boolean: the user declined for good to move the application into the Applications folder.
inline constexpr const char* moveToApplicationsFolderAlertSuppress = "moveToApplicationsFolderAlertSuppress";

// The key path through which the shared user-defaults controller binds a key.
inline std::string valuesKeyPath(std::string_view key)
{
    return "values." + std::string(key);
}

} // namespace vantory::PreferenceKey
