#include "desktop/x11/KeyMapping.h"

#include <array>
#include <utility>

namespace desktop::x11::KeyMapping {

namespace {

// Platform key code, X key symbol.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 70> keys { {
    { 0, 'a' }, { 1, 's' }, { 2, 'd' }, { 3, 'f' }, { 4, 'h' }, { 5, 'g' }, { 6, 'z' }, { 7, 'x' }, { 8, 'c' }, { 9, 'v' },
    { 11, 'b' }, { 12, 'q' }, { 13, 'w' }, { 14, 'e' }, { 15, 'r' }, { 16, 'y' }, { 17, 't' }, { 18, '1' }, { 19, '2' },
    { 20, '3' }, { 21, '4' }, { 22, '6' }, { 23, '5' }, { 24, '=' }, { 25, '9' }, { 26, '7' }, { 27, '-' }, { 28, '8' },
    { 29, '0' }, { 30, ']' }, { 31, 'o' }, { 32, 'u' }, { 33, '[' }, { 34, 'i' }, { 35, 'p' }, { 37, 'l' }, { 38, 'j' },
    { 39, '\'' }, { 40, 'k' }, { 41, ';' }, { 42, '\\' }, { 43, ',' }, { 44, '/' }, { 45, 'n' }, { 46, 'm' }, { 47, '.' },
    { 49, ' ' }, { 50, '`' },
    { 36, 0xff0d }, // Return
    { 48, 0xff09 }, // Tab
    { 51, 0xff08 }, // Delete: BackSpace
    { 53, 0xff1b }, // Escape
    { 122, 0xffbe }, { 120, 0xffbf }, { 99, 0xffc0 }, { 118, 0xffc1 }, { 96, 0xffc2 }, { 97, 0xffc3 }, // F1-F6
    { 98, 0xffc4 }, { 100, 0xffc5 }, { 101, 0xffc6 }, { 109, 0xffc7 }, { 103, 0xffc8 }, { 111, 0xffc9 }, // F7-F12
    { 123, 0xff51 }, { 126, 0xff52 }, { 124, 0xff53 }, { 125, 0xff54 }, // Left, Up, Right, Down
    { 117, 0xffff }, // Forward delete: Delete
    { 115, 0xff50 }, // Home
} };

constexpr std::uint64_t alphaShift = 0x10000;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;

constexpr std::uint16_t shiftMask = 1;
constexpr std::uint16_t lockMask = 2;
constexpr std::uint16_t controlMask = 4;
constexpr std::uint16_t mod1Mask = 8;
constexpr std::uint16_t mod4Mask = 64;

} // namespace

std::optional<std::uint32_t> keySymbol(std::uint32_t keyCode)
{
    for (const auto& [code, symbol] : keys) {
        if (code == keyCode)
            return symbol;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keyCode(std::uint32_t keySymbol)
{
    if (keySymbol >= 'A' && keySymbol <= 'Z')
        keySymbol += 'a' - 'A';
    for (const auto& [code, symbol] : keys) {
        if (symbol == keySymbol)
            return code;
    }
    return std::nullopt;
}

std::uint16_t modifierMask(std::uint64_t flags)
{
    std::uint16_t mask = 0;
    if (flags & shift)
        mask |= shiftMask;
    if (flags & control)
        mask |= controlMask;
    if (flags & option)
        mask |= mod1Mask;
    if (flags & command)
        mask |= mod4Mask;
    return mask;
}

std::uint64_t modifierFlags(std::uint16_t mask)
{
    std::uint64_t flags = 0;
    if (mask & shiftMask)
        flags |= shift;
    if (mask & lockMask)
        flags |= alphaShift;
    if (mask & controlMask)
        flags |= control;
    if (mask & mod1Mask)
        flags |= option;
    if (mask & mod4Mask)
        flags |= command;
    return flags;
}

} // namespace desktop::x11::KeyMapping
