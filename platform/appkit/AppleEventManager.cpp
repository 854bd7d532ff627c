/*
 * Finds event parameters by packing each text key and comparing it with the numeric keyword, and
 * owns the one manager shared by the process.
 */
#include "platform/appkit/AppleEventManager.h"

namespace platform {

AppleEventManager& AppleEventManager::sharedAppleEventManager()
{
    static AppleEventManager manager;
    return manager;
}

std::optional<AppleEventDescriptor> AppleEventDescriptor::paramDescriptorForKeyword(FourCharCode keyword) const
{
    // A parameter descriptor has no parameters itself.
    if (!m_event)
        return std::nullopt;
    for (const auto& [key, value] : m_event->parameters) {
        if (fourCharCode(key) == keyword)
            return enumerated(fourCharCode(value));
    }
    return std::nullopt;
}

} // namespace platform
