#pragma once

#include "platform/appkit/Forward.h"

#include <memory>
#include <optional>
#include <string>

namespace vantory {

// One entry of the switcher: a running application or a pinned one that is not running. The
// list, the item views and the context bar share entries by reference and never copy them.
class AppItem {
public:
    virtual ~AppItem() = default;

    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::shared_ptr<platform::Image> icon() const = 0;
    virtual bool isTerminated() const = 0;
    virtual std::optional<std::string> localizedName() const = 0;
    // Brings the application forward, or starts it.
    virtual void activate() = 0;

    // The running-application object a running entry wraps; null for a pinned entry. Code
    // that hides, unhides or quits asks this rather than the entry's kind.
    virtual std::shared_ptr<platform::RunningApplication> runningApplication() const { return nullptr; }
};

} // namespace vantory
