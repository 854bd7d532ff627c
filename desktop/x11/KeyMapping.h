#pragma once

#include <cstdint>
#include <optional>

namespace desktop::x11 {

// Between the platform's virtual key codes and modifier flags (what a recorded shortcut
// stores) and X key symbols and modifier masks.
namespace KeyMapping {

// The X key symbol of a platform key code; none for a key that has no counterpart here.
std::optional<std::uint32_t> keySymbol(std::uint32_t keyCode);
// The platform key code of an X key symbol (letters in either case).
std::optional<std::uint32_t> keyCode(std::uint32_t keySymbol);

// Shift, Control, Option (Mod1, Alt) and Command (Mod4, Super) as X masks, and back; Caps
// Lock becomes the platform's alpha-shift flag.
std::uint16_t modifierMask(std::uint64_t modifierFlags);
std::uint64_t modifierFlags(std::uint16_t modifierMask);

} // namespace KeyMapping

} // namespace desktop::x11
