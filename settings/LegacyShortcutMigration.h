#pragma once

namespace vantory {

// Converts a shortcut stored by earlier versions under "ShortcutToggle" into the current
// "Shortcut" archive and removes the old key. Runs at every launch before the global shortcut
// is set up; when anything about the old value is unusable it changes nothing, so the next
// launch tries again.
void migrateLegacyShortcut();

} // namespace vantory
