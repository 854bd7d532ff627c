#pragma once

#include "protocol/InputMessages.h"

#include <cstdint>
#include <optional>

namespace platform {

// Raw values of the modifier flags. Device-dependent bits may be set too; mask with
// DeviceIndependentFlagsMask or test single flags.
namespace EventModifierFlags {
constexpr std::uint64_t CapsLock = protocol::ModifierFlags::CapsLock;
constexpr std::uint64_t Shift = protocol::ModifierFlags::Shift;
constexpr std::uint64_t Control = protocol::ModifierFlags::Control;
constexpr std::uint64_t Option = protocol::ModifierFlags::Option;
constexpr std::uint64_t Command = protocol::ModifierFlags::Command;
constexpr std::uint64_t Function = protocol::ModifierFlags::Function;
constexpr std::uint64_t DeviceIndependentFlagsMask = protocol::ModifierFlags::DeviceIndependentMask;
} // namespace EventModifierFlags

// The system's virtual key codes, by key.
using protocol::KeyCode;
using protocol::raw;

class Event {
public:
    // The modifier keys held right now. While a touch, click or key press is being handled
    // they are the ones it came with, the keys of that moment, and nothing is asked of the
    // system; at any other time the system is asked. 0 without a system.
    static std::uint64_t modifierFlags();
};

// The event being handled on this thread, for the time this object lives: a touch, click or
// key press of the system, with the modifier keys it came with. Event handlers of the platform
// hold one while they deliver the event; they nest, the innermost one counts.
class CurrentEvent {
public:
    explicit CurrentEvent(std::uint64_t modifierFlags);
    ~CurrentEvent();
    CurrentEvent(const CurrentEvent&) = delete;
    CurrentEvent& operator=(const CurrentEvent&) = delete;

    // The modifier flags of the event being handled, if there is one.
    static std::optional<std::uint64_t> modifierFlags();

private:
    std::optional<std::uint64_t> m_outer;
};

} // namespace platform
