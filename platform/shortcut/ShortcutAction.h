#pragma once

#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/PropertyList.h"
#include "platform/shortcut/Forward.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A handler bound to a shortcut stored in the preferences: it observes a key path of the
// shared user-defaults controller ("values.Shortcut") whose value is the keyed archive of a
// Shortcut, and follows every change of it. Give it to ShortcutMonitor to have the shortcut
// registered with the system.
class ShortcutAction {
public:
    // The current value is read at once. A key path the controller does not know gives an
    // action that never has a shortcut.
    static std::shared_ptr<ShortcutAction> make(std::string_view keyPath, std::function<bool()> handler);

    ~ShortcutAction();
    ShortcutAction(const ShortcutAction&) = delete;
    ShortcutAction& operator=(const ShortcutAction&) = delete;

    const std::string& keyPath() const { return m_keyPath; }
    // The stored shortcut; null when nothing is stored or the stored value is not the archive
    // of a shortcut (another type, damaged data, an archive of another class).
    const std::shared_ptr<const Shortcut>& shortcut() const { return m_shortcut; }

    // Calls the handler; its answer, or false without one.
    bool performAction() const;

    // Calls `handler` whenever shortcut() changes (to another shortcut or to none).
    ObservationToken observeShortcut(std::function<void()> handler);

private:
    ShortcutAction(std::string keyPath, std::function<bool()> handler);
    void storedValueDidChange(const std::optional<PlistValue>& value);

    struct Observers {
        std::uint64_t nextIdentifier { 1 };
        std::map<std::uint64_t, std::function<void()>> handlers;
    };

    std::string m_keyPath;
    std::function<bool()> m_handler;
    std::shared_ptr<const Shortcut> m_shortcut;
    std::shared_ptr<Observers> m_observers { std::make_shared<Observers>() };
    ObservationToken m_binding;
};

} // namespace platform
