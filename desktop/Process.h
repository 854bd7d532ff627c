#pragma once

#include "protocol/ProcessMessages.h"
#include "protocol/WorkspaceMessages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

using protocol::ProcessId;

// One process of the simulated system, running or ended.
struct Process {
    ProcessId pid { 0 };
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;
    std::string executablePath;
    std::string name;
    std::optional<std::string> iconPath;
    protocol::ActivationPolicy activationPolicy { protocol::ActivationPolicy::Regular };
    bool hidden { false };
    bool terminated { false };
    std::optional<double> launchDate;
    std::optional<protocol::AppleEventRecord> launchEvent;
    protocol::LaunchConfiguration configuration;

    // Simulated processes only: ignore quit requests.
    bool refusesTerminate { false };
    bool suddenTerminationEnabled { false };
    // How often the process was asked to reopen, and the options of its last activation.
    int reopenCount { 0 };
    std::uint32_t lastActivationOptions { 0 };
};

} // namespace desktop
