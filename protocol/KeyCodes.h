#pragma once

#include <cstdint>

namespace protocol {

// The virtual key codes of the system's keyboard layout (the position of a key, not its
// character). These raw values travel in key events, hot keys and stored shortcuts.
enum class KeyCode : std::uint16_t {
    a = 0,
    s = 1,
    d = 2,
    f = 3,
    h = 4,
    g = 5,
    z = 6,
    x = 7,
    c = 8,
    v = 9,
    b = 11,
    q = 12,
    w = 13,
    e = 14,
    r = 15,
    y = 16,
    t = 17,
    one = 18,
    two = 19,
    three = 20,
    four = 21,
    six = 22,
    five = 23,
    equal = 24,
    nine = 25,
    seven = 26,
    minus = 27,
    eight = 28,
    zero = 29,
    rightBracket = 30,
    o = 31,
    u = 32,
    leftBracket = 33,
    i = 34,
    p = 35,
    returnKey = 36,
    l = 37,
    j = 38,
    quote = 39,
    k = 40,
    semicolon = 41,
    backslash = 42,
    comma = 43,
    slash = 44,
    n = 45,
    m = 46,
    period = 47,
    tab = 48,
    space = 49,
    grave = 50,
    deleteKey = 51,
    escape = 53,
    keypadEnter = 76,
    f5 = 96,
    f6 = 97,
    f7 = 98,
    f3 = 99,
    f8 = 100,
    f9 = 101,
    f11 = 103,
    f10 = 109,
    f12 = 111,
    home = 115,
    pageUp = 116,
    forwardDelete = 117,
    f4 = 118,
    end = 119,
    f2 = 120,
    pageDown = 121,
    f1 = 122,
    leftArrow = 123,
    rightArrow = 124,
    downArrow = 125,
    upArrow = 126,
};

constexpr std::uint16_t raw(KeyCode code) { return static_cast<std::uint16_t>(code); }

// Modifier flag bits, a mask of them travels as one number. Device-dependent bits (the low 16)
// may be set as well; callers mask.
namespace ModifierFlags {
constexpr std::uint64_t CapsLock = 0x10000;
constexpr std::uint64_t Shift = 0x20000;
constexpr std::uint64_t Control = 0x40000;
constexpr std::uint64_t Option = 0x80000;
constexpr std::uint64_t Command = 0x100000;
constexpr std::uint64_t Function = 0x800000;
constexpr std::uint64_t DeviceIndependentMask = 0xffff0000;
} // namespace ModifierFlags

} // namespace protocol
