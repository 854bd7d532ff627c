#pragma once

#include "protocol/Forward.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace protocol {

// A touch on one view, routed by the system to the process that owns it.
struct TouchInput {
    enum class Phase { Began,
        Moved,
        Ended,
        Cancelled };
    // A finger on the Touch Bar is a direct touch; a pointer standing in for one is indirect.
    enum class Type { Direct,
        Indirect };
    ViewId view { 0 };
    Phase phase { Phase::Began };
    Type touchType { Type::Direct };
    // Position inside the view in points; used by scrubbers and segmented controls.
    double x { 0 };
    double y { 0 };
    // The modifier keys held at the moment of the touch, as the system's keyboard had them.
    std::uint64_t modifierFlags { 0 };

    bool operator==(const TouchInput&) const = default;
};

// A phase by the name it travels under ("began", "moved", "ended", "cancelled"), and back.
std::optional<TouchInput::Phase> touchPhaseNamed(std::string_view name);
const char* touchPhaseName(TouchInput::Phase phase);

} // namespace protocol
