#pragma once

#include "protocol/WorkspaceMessages.h"

#include <optional>
#include <string>

namespace desktop {

// What the system reads from one application bundle's Info.plist.
struct BundleRecord {
    std::string path;
    std::optional<std::string> bundleIdentifier;
    // CFBundleDisplayName, else CFBundleName, else the file name without ".app".
    std::string localizedName;
    std::string executablePath;
    std::optional<std::string> iconPath;
    std::optional<std::string> version;
    std::optional<std::string> shortVersion;
    protocol::ActivationPolicy activationPolicy { protocol::ActivationPolicy::Regular };
};

} // namespace desktop
