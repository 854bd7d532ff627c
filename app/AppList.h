#pragma once

#include "app/model/AppItem.h"
#include "app/model/PinnedApps.h"
#include "platform/appkit/Forward.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantory {

// Last launch or activation time of each bundle identifier, seconds on the main run loop's
// clock. An identifier without an entry counts as activated in the distant past.
using ActivationTimes = std::unordered_map<std::string, double>;

inline constexpr double distantPast = -1.0e300;

// True when `a` was launched or activated before `b`; equal times order by process identifier.
bool activatedBefore(const platform::RunningApplication& a, const platform::RunningApplication& b, const ActivationTimes& times);

struct AppListComposition {
    std::vector<std::shared_ptr<AppItem>> entries;
    // How many items from the end the item aligned with the scrubber's right edge lies.
    std::int64_t scrollBack { 1 };
};

// The switcher's entries from what the workspace reports: the running regular applications
// with a bundle identifier, least recently used first, and the pinned applications that are
// not running, before them or (hidePinned) after them.
AppListComposition composeAppList(const std::vector<std::shared_ptr<platform::RunningApplication>>& running,
    const ActivationTimes& times, const PinnedAppList& pinned, bool hidePinned,
    const std::shared_ptr<platform::RunningApplication>& frontmost);

} // namespace vantory
