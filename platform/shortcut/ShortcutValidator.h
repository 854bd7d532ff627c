#pragma once

#include "platform/shortcut/ShortcutRecorder.h"

#include <optional>
#include <string>

namespace platform {

// Refuses shortcuts that the system's own keyboard shortcuts already use (the application has
// no main menu whose key equivalents could clash). As a recorder's delegate it shows why it
// refused: a sheet on the recorder's window, or an application-modal alert when the recorder
// is in no window on screen.
class ShortcutValidator final : public ShortcutRecorderDelegate {
public:
    // The title of the enabled system shortcut that uses this key and these Shift, Control,
    // Option and Command keys, if one does.
    static std::optional<std::string> systemShortcutUsing(const Shortcut& shortcut);
    bool isShortcutValid(const Shortcut& shortcut) const { return !systemShortcutUsing(shortcut); }

    bool shortcutRecorderCanRecordShortcut(ShortcutRecorder& recorder, const Shortcut& shortcut) override;

    static constexpr const char* refusalMessage = "This shortcut cannot be used.";
};

} // namespace platform
