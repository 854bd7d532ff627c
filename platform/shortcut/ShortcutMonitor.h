#pragma once

#include "platform/foundation/ObservationToken.h"
#include "platform/shortcut/Forward.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// The process's global shortcuts: for each action it holds, the action's current shortcut is
// registered with the system as a hot key, registered again whenever the stored shortcut
// changes and unregistered when it is removed. A press calls the action on the main run loop.
class ShortcutMonitor {
public:
    // The system reports presses only.
    enum class EventType { KeyDown };

    // One per connection to the system: a new connection starts with no actions, since the
    // hot keys of the previous system went with it.
    static ShortcutMonitor& sharedMonitor();

    ~ShortcutMonitor();
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

    // Holds the action until it is removed. False for a null action or one held already.
    bool addAction(std::shared_ptr<ShortcutAction> action, EventType type);
    // Unregisters its shortcut and lets the action go.
    void removeAction(const std::shared_ptr<ShortcutAction>& action);

    // Whether the action's shortcut is registered with the system now.
    bool isRegistered(const ShortcutAction& action) const;

private:
    ShortcutMonitor() = default;

    struct Registration;
    Registration* registrationFor(const ShortcutAction& action) const;
    void registerShortcut(Registration& registration);

    std::vector<std::unique_ptr<Registration>> m_registrations;
};

} // namespace platform
