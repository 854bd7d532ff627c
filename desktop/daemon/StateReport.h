#pragma once

#include "protocol/AlertMessages.h"
#include "protocol/Forward.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace desktop {

class System;

// The whole system as one JSON object (`desktop-sim state`, the display); the README lists
// its fields.
namespace StateReport {

struct WaitingAlert {
    std::uint64_t identifier { 0 };
    protocol::ProcessId process { 0 };
    protocol::AlertRecord alert;
};

// What the daemon knows beyond the system's model.
struct Extras {
    std::uint64_t sequence { 0 };
    std::vector<std::string> controlStripRecord;
    std::set<protocol::ProcessId> connected;
    std::vector<WaitingAlert> alerts;
};

nlohmann::json make(System& system, const Extras& extras);

}

} // namespace desktop
