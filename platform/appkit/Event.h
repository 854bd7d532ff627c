#pragma once

#include "protocol/InputMessages.h"

#include <cstdint>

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
}

class Event {
public:
    // The modifier keys held right now, as the system reports them; 0 without a system.
    static std::uint64_t modifierFlags();
};

} // namespace platform
