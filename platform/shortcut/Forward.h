#pragma once

// Forward declarations of the shortcut library.

namespace platform {

class Shortcut;
class ShortcutAction;
class ShortcutMonitor;
class ShortcutRecorder;
class ShortcutValidator;

} // namespace platform
