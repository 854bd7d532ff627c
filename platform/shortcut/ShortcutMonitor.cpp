#include "platform/shortcut/ShortcutMonitor.h"

#include "base/NeverDestroyed.h"
#include "platform/appkit/HotKeyCenter.h"
#include "platform/appkit/PerConnection.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/shortcut/ShortcutAction.h"

#include <algorithm>

namespace platform {

struct ShortcutMonitor::Registration {
    std::shared_ptr<ShortcutAction> action;
    // Shared with the press handler, which must not call an action whose hot key went away
    // while the press was already on its way.
    std::shared_ptr<bool> live;
    ObservationToken hotKey;
    ObservationToken changes;

    void unregister()
    {
        if (live)
            *live = false;
        live.reset();
        hotKey.reset();
    }
    ~Registration()
    {
        changes.reset();
        unregister();
    }
};

ShortcutMonitor& ShortcutMonitor::sharedMonitor()
{
    // Never destroyed: the process's hot keys end with it. Destroyed while the process exits,
    // the monitor would unregister them through a connection whose reader is already gone.
    static base::NeverDestroyed<PerConnection<ShortcutMonitor>> monitor;
    return monitor->get([] { return std::unique_ptr<ShortcutMonitor>(new ShortcutMonitor()); });
}

ShortcutMonitor::~ShortcutMonitor() = default;

bool ShortcutMonitor::addAction(std::shared_ptr<ShortcutAction> action, EventType)
{
    if (!action || registrationFor(*action))
        return false;
    auto registration = std::make_unique<Registration>();
    registration->action = std::move(action);
    auto* key = registration->action.get();
    registration->changes = registration->action->observeShortcut([this, key] {
        if (auto* changed = registrationFor(*key))
            registerShortcut(*changed);
    });
    registerShortcut(*registration);
    m_registrations.push_back(std::move(registration));
    return true;
}

void ShortcutMonitor::removeAction(const std::shared_ptr<ShortcutAction>& action)
{
    if (!action)
        return;
    std::erase_if(m_registrations, [&](const auto& registration) { return registration->action == action; });
}

bool ShortcutMonitor::isRegistered(const ShortcutAction& action) const
{
    auto* registration = registrationFor(action);
    return registration && registration->hotKey;
}

ShortcutMonitor::Registration* ShortcutMonitor::registrationFor(const ShortcutAction& action) const
{
    auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
        [&](const auto& registration) { return registration->action.get() == &action; });
    return found == m_registrations.end() ? nullptr : found->get();
}

void ShortcutMonitor::registerShortcut(Registration& registration)
{
    // The old hot key goes first, so a shortcut that changed only its characters is taken
    // again rather than refused as a duplicate.
    registration.unregister();
    auto shortcut = registration.action->shortcut();
    if (!shortcut)
        return;
    auto live = std::make_shared<bool>(true);
    std::weak_ptr<ShortcutAction> weakAction = registration.action;
    std::weak_ptr<bool> weakLive = live;
    auto hotKey = HotKeyCenter::registerHotKey(shortcut->keyCode(), shortcut->modifierFlags(), [weakAction, weakLive] {
        auto stillLive = weakLive.lock();
        auto action = weakAction.lock();
        if (stillLive && *stillLive && action)
            (void)action->performAction();
    });
    // Without a system there is nothing to register with; the next change tries again.
    if (!hotKey)
        return;
    registration.live = std::move(live);
    registration.hotKey = std::move(hotKey).value();
}

} // namespace platform
