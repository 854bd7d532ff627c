#include "platform/shortcut/ShortcutAction.h"

#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/shortcut/Shortcut.h"

namespace platform {

namespace {

// Whatever the store holds, set from outside too: only the archive of a shortcut counts.
std::shared_ptr<const Shortcut> decodeShortcut(const std::optional<PlistValue>& value)
{
    if (!value || !value->isData())
        return nullptr;
    auto shortcut = KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(*value->data());
    if (!shortcut)
        return nullptr;
    return std::move(shortcut).value();
}

// Compares by value, with two nulls equal. Each decode makes a new object, so comparing pointers
// would report a change at every delivery of an unchanged shortcut.
bool same(const std::shared_ptr<const Shortcut>& a, const std::shared_ptr<const Shortcut>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

ShortcutAction::ShortcutAction(std::string keyPath, std::function<bool()> handler)
    : m_keyPath(std::move(keyPath))
    , m_handler(std::move(handler))
{
}

ShortcutAction::~ShortcutAction() = default;

std::shared_ptr<ShortcutAction> ShortcutAction::make(std::string_view keyPath, std::function<bool()> handler)
{
    auto action = std::shared_ptr<ShortcutAction>(new ShortcutAction(std::string(keyPath), std::move(handler)));
    std::weak_ptr<ShortcutAction> weak = action;
    // The action owns the binding, so the setter holds it weakly to avoid a cycle. The first
    // delivery comes inside bind, so a shared_ptr must already own the action for the lock to
    // succeed.
    action->m_binding = UserDefaultsController::sharedUserDefaultsController().bind(keyPath, [weak](const std::optional<PlistValue>& value) {
        if (auto alive = weak.lock())
            alive->storedValueDidChange(value);
    });
    return action;
}

void ShortcutAction::storedValueDidChange(const std::optional<PlistValue>& value)
{
    auto shortcut = decodeShortcut(value);
    if (same(shortcut, m_shortcut))
        return;
    // Stored before the observers run, so that they read the new value from shortcut().
    m_shortcut = std::move(shortcut);
    // An observer may remove itself or another one; a removed one is not called any more.
    auto observers = m_observers;
    // Looping over a copy keeps the iterator and the running handler alive when an entry is
    // erased; a handler added meanwhile waits for the next change.
    auto handlers = observers->handlers;
    for (const auto& [identifier, handler] : handlers) {
        if (observers->handlers.contains(identifier))
            handler();
    }
}

bool ShortcutAction::performAction() const
{
    return m_handler ? m_handler() : false;
}

ObservationToken ShortcutAction::observeShortcut(std::function<void()> handler)
{
    if (!handler)
        return {};
    auto identifier = m_observers->nextIdentifier++;
    m_observers->handlers.emplace(identifier, std::move(handler));
    return ObservationToken([weak = std::weak_ptr<Observers>(m_observers), identifier] {
        if (auto observers = weak.lock())
            observers->handlers.erase(identifier);
    });
}

} // namespace platform
