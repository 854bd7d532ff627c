#pragma once

#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/Forward.h"
#include "protocol/InputMessages.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Global hot keys: the system calls the handler (on the main run loop) whenever the key is
// pressed with exactly these Shift, Control, Option and Command flags, whichever application
// is frontmost.
class HotKeyCenter {
public:
    static Result<ObservationToken> registerHotKey(std::uint32_t keyCode, std::uint64_t modifiers, std::function<void()> handler);
    // The shortcuts the system keeps for itself.
    static std::vector<protocol::SystemShortcut> systemShortcuts();
};

} // namespace platform
