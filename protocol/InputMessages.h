/*
 * Carries keyboard state and global hot keys between a process and the system. A request pairs its
 * wire name with the Reply type that answers it, and fields() hands members to a visitor under
 * their JSON keys. Registering a hot key yields an identifier, which press events carry and
 * unregistering takes back.
 */
#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"
#include "protocol/KeyCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace protocol {

struct ModifierFlagsReply {
    // May include device-dependent low bits, so mask before comparing: 0x20002 &
    // DeviceIndependentMask leaves 0x20000, Shift.
    std::uint64_t flags { 0 };
    static void fields(auto& self, auto& visit) { visit("flags", self.flags); }
};
struct ModifierFlagsRequest {
    static constexpr const char* name = "input.modifierFlags";
    using Reply = ModifierFlagsReply;
    static void fields(auto&, auto&) { }
};

// A global hot key: a key code with device-independent modifiers. The system compares only
// Shift, Control, Option and Command.
struct HotKeyReply {
    std::uint64_t hotKeyIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("hotKeyIdentifier", self.hotKeyIdentifier); }
};
struct RegisterHotKeyRequest {
    static constexpr const char* name = "input.registerHotKey";
    using Reply = HotKeyReply;
    // Zero is a real key (KeyCode::a), so it can't stand for "no key".
    std::uint32_t keyCode { 0 };
    // A ModifierFlags mask: Command with Shift is 0x100000 | 0x20000 = 0x120000.
    std::uint64_t modifiers { 0 };
    static void fields(auto& self, auto& visit)
    {
        visit("keyCode", self.keyCode);
        visit("modifiers", self.modifiers);
    }
};
struct UnregisterHotKeyRequest {
    static constexpr const char* name = "input.unregisterHotKey";
    using Reply = Ack;
    std::uint64_t hotKeyIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("hotKeyIdentifier", self.hotKeyIdentifier); }
};
// Has no Reply type because events are one-way.
struct HotKeyPressedEvent {
    static constexpr const char* name = "input.hotKeyPressed";
    std::uint64_t hotKeyIdentifier { 0 };
    std::uint32_t keyCode { 0 };
    std::uint64_t modifiers { 0 };
    static void fields(auto& self, auto& visit)
    {
        visit("hotKeyIdentifier", self.hotKeyIdentifier);
        visit("keyCode", self.keyCode);
        visit("modifiers", self.modifiers);
    }
};

// A shortcut the system itself uses (and that applications should not take).
struct SystemShortcut {
    std::uint32_t keyCode { 0 };
    std::uint64_t modifiers { 0 };
    std::string title;
    bool enabled { true };
    static void fields(auto& self, auto& visit)
    {
        visit("keyCode", self.keyCode);
        visit("modifiers", self.modifiers);
        visit("title", self.title);
        visit("enabled", self.enabled);
    }
    // Compares title and enabled too, so two entries for the same key combination can still be
    // unequal.
    bool operator==(const SystemShortcut&) const = default;
};
struct SystemShortcutsReply {
    std::vector<SystemShortcut> shortcuts;
    static void fields(auto& self, auto& visit) { visit("shortcuts", self.shortcuts); }
};
struct SystemShortcutsRequest {
    static constexpr const char* name = "input.systemShortcuts";
    using Reply = SystemShortcutsReply;
    static void fields(auto&, auto&) { }
};

} // namespace protocol
