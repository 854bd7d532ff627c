#pragma once

#include "platform/appkit/AppleEventDescriptor.h"

#include <optional>

namespace platform {

// Knows the Apple event being handled. The application object makes the open-application
// event that launched the process current while its delegate handles the launch.
class AppleEventManager {
public:
    static AppleEventManager& sharedAppleEventManager();

    const std::optional<AppleEventDescriptor>& currentAppleEvent() const { return m_current; }
    void setCurrentAppleEvent(std::optional<AppleEventDescriptor> event) { m_current = std::move(event); }

private:
    std::optional<AppleEventDescriptor> m_current;
};

} // namespace platform
