#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A key-down event as the window system delivers it to the key window.
struct KeyEvent {
    // The virtual key code (53 Escape, 12 Q, 13 W, ...).
    std::uint16_t keyCode { 0 };
    // EventModifierFlags bits, device-dependent bits included as the system sent them.
    std::uint64_t modifierFlags { 0 };
    // What the key types with the modifiers held, and without them.
    std::string characters;
    std::string charactersIgnoringModifiers;
};

} // namespace platform
