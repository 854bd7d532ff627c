#pragma once

#include "protocol/AlertMessages.h"
#include "protocol/Forward.h"
#include "protocol/PanelMessages.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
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
    // Open panels waiting for a choice: id, process, the panel.
    std::vector<std::tuple<std::uint64_t, protocol::ProcessId, protocol::OpenPanelRecord>> panels;
};

nlohmann::json make(System& system, const Extras& extras);

} // namespace StateReport

} // namespace desktop
