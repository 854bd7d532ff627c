#pragma once

namespace platform {
class ShortcutRecorder;
}

namespace vantory {

// Binds the recorder's value to "values.Shortcut" of the shared user-defaults controller through
// the keyed-unarchive transformer: the recorder shows the stored shortcut, and what the user
// records or clears is archived back into "Shortcut" (cleared: no value).
void bindShortcutRecorder(platform::ShortcutRecorder& recorder);

} // namespace vantory
