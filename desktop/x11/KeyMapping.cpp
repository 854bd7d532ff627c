/*
 * Translates keys and modifiers in both directions between the platform's codes and X. Keys go
 * through one table that both lookups walk from the top, so an entry added there works in both
 * directions; modifiers go bit by bit. Both functions for keys return nothing for a key outside
 * the table, while the modifier functions silently drop bits they do not know.
 */
#include "desktop/x11/KeyMapping.h"

#include "protocol/KeyCodes.h"

#include <utility>

namespace desktop::x11::KeyMapping {

namespace {

using protocol::KeyCode;
namespace ModifierFlags = protocol::ModifierFlags;

// Platform key code, X key symbol (Latin-1 keys are their character).
constexpr std::pair<KeyCode, std::uint32_t> keys[] {
    { KeyCode::a, 'a' }, { KeyCode::s, 's' }, { KeyCode::d, 'd' }, { KeyCode::f, 'f' }, { KeyCode::h, 'h' },
    { KeyCode::g, 'g' }, { KeyCode::z, 'z' }, { KeyCode::x, 'x' }, { KeyCode::c, 'c' }, { KeyCode::v, 'v' },
    { KeyCode::b, 'b' }, { KeyCode::q, 'q' }, { KeyCode::w, 'w' }, { KeyCode::e, 'e' }, { KeyCode::r, 'r' },
    { KeyCode::y, 'y' }, { KeyCode::t, 't' }, { KeyCode::o, 'o' }, { KeyCode::u, 'u' }, { KeyCode::i, 'i' },
    { KeyCode::p, 'p' }, { KeyCode::l, 'l' }, { KeyCode::j, 'j' }, { KeyCode::k, 'k' }, { KeyCode::n, 'n' },
    { KeyCode::m, 'm' },
    { KeyCode::one, '1' }, { KeyCode::two, '2' }, { KeyCode::three, '3' }, { KeyCode::four, '4' }, { KeyCode::five, '5' },
    { KeyCode::six, '6' }, { KeyCode::seven, '7' }, { KeyCode::eight, '8' }, { KeyCode::nine, '9' }, { KeyCode::zero, '0' },
    { KeyCode::equal, '=' }, { KeyCode::minus, '-' }, { KeyCode::rightBracket, ']' }, { KeyCode::leftBracket, '[' },
    { KeyCode::quote, '\'' }, { KeyCode::semicolon, ';' }, { KeyCode::backslash, '\\' }, { KeyCode::comma, ',' },
    { KeyCode::slash, '/' }, { KeyCode::period, '.' }, { KeyCode::space, ' ' }, { KeyCode::grave, '`' },
    { KeyCode::returnKey, 0xff0d }, // Return
    { KeyCode::tab, 0xff09 }, // Tab
    { KeyCode::deleteKey, 0xff08 }, // BackSpace
    { KeyCode::escape, 0xff1b }, // Escape
    { KeyCode::f1, 0xffbe }, { KeyCode::f2, 0xffbf }, { KeyCode::f3, 0xffc0 }, { KeyCode::f4, 0xffc1 },
    { KeyCode::f5, 0xffc2 }, { KeyCode::f6, 0xffc3 }, { KeyCode::f7, 0xffc4 }, { KeyCode::f8, 0xffc5 },
    { KeyCode::f9, 0xffc6 }, { KeyCode::f10, 0xffc7 }, { KeyCode::f11, 0xffc8 }, { KeyCode::f12, 0xffc9 },
    { KeyCode::leftArrow, 0xff51 }, { KeyCode::upArrow, 0xff52 }, { KeyCode::rightArrow, 0xff53 }, { KeyCode::downArrow, 0xff54 },
    { KeyCode::forwardDelete, 0xffff }, // Delete
    { KeyCode::home, 0xff50 }, // Home
};

// The bits X assigns in a modifier mask. Mod2, Mod3 and Mod5 (16, 32 and 128) have no counterpart
// here; what they stand for depends on the keyboard's setup.
constexpr std::uint16_t shiftMask = 1;
constexpr std::uint16_t lockMask = 2;
constexpr std::uint16_t controlMask = 4;
constexpr std::uint16_t mod1Mask = 8;
constexpr std::uint16_t mod4Mask = 64;

} // namespace

std::optional<std::uint32_t> keySymbol(std::uint32_t keyCode)
{
    for (const auto& [code, symbol] : keys) {
        if (protocol::raw(code) == keyCode)
            return symbol;
    }
    return std::nullopt;
}

// The reverse lookup, used for symbols that come from the X server.
std::optional<std::uint32_t> keyCode(std::uint32_t keySymbol)
{
    // The table holds letters in lower case only, so 'A' (65) becomes 'a' (97) first. Other
    // shifted characters, such as '!', are not folded and find nothing.
    if (keySymbol >= 'A' && keySymbol <= 'Z')
        keySymbol += 'a' - 'A';
    for (const auto& [code, symbol] : keys) {
        if (symbol == keySymbol)
            return protocol::raw(code);
    }
    return std::nullopt;
}

// Caps Lock is left out on purpose of the mask: Shift and Command give 1 | 64 = 65, with or
// without the CapsLock flag.
std::uint16_t modifierMask(std::uint64_t flags)
{
    std::uint16_t mask = 0;
    if (flags & ModifierFlags::Shift)
        mask |= shiftMask;
    if (flags & ModifierFlags::Control)
        mask |= controlMask;
    if (flags & ModifierFlags::Option)
        mask |= mod1Mask;
    if (flags & ModifierFlags::Command)
        mask |= mod4Mask;
    return mask;
}

// Not an exact inverse of modifierMask(): 67 (64 + 2 + 1) gives Command, CapsLock and Shift, which
// go back as 65.
std::uint64_t modifierFlags(std::uint16_t mask)
{
    std::uint64_t flags = 0;
    if (mask & shiftMask)
        flags |= ModifierFlags::Shift;
    if (mask & lockMask)
        flags |= ModifierFlags::CapsLock;
    if (mask & controlMask)
        flags |= ModifierFlags::Control;
    if (mask & mod1Mask)
        flags |= ModifierFlags::Option;
    if (mask & mod4Mask)
        flags |= ModifierFlags::Command;
    return flags;
}

} // namespace desktop::x11::KeyMapping
