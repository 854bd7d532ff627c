#pragma once

#include "app/model/AppItem.h"

namespace vantory {

// The entry of a running application: every member asks the running-application object,
// which it holds strongly and shares; it adds no state of its own.
class RunningApplicationItem final : public AppItem {
public:
    explicit RunningApplicationItem(std::shared_ptr<platform::RunningApplication> application);

    std::optional<std::string> bundleIdentifier() const override;
    std::shared_ptr<platform::Image> icon() const override;
    bool isTerminated() const override;
    std::optional<std::string> localizedName() const override;
    // Reopens (or starts again) the application from its bundle, activates it, and counts
    // one switch, in that order; a failed launch does not stop the other two.
    void activate() override;

    std::shared_ptr<platform::RunningApplication> runningApplication() const override { return m_application; }

private:
    std::shared_ptr<platform::RunningApplication> m_application;
};

} // namespace vantory
