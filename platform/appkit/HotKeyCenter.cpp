/*
 * Registers global hot keys over the shared connection and turns the system's key-press events
 * into handler calls. The returned token stands for the registration: when it ends, events stop
 * first and then the system is told to drop the key.
 */
#include "platform/appkit/HotKeyCenter.h"

#include "platform/appkit/Connection.h"
#include "platform/appkit/Event.h"

#include <memory>

namespace platform {

Result<ObservationToken> HotKeyCenter::registerHotKey(std::uint32_t keyCode, std::uint64_t modifiers, std::function<void()> handler)
{
    auto connection = Connection::sharedPointer();
    auto registered = connection->request(protocol::RegisterHotKeyRequest { keyCode, modifiers });
    if (!registered)
        return registered.error();
    auto id = registered->hotKeyIdentifier;
    auto events = std::make_shared<ObservationToken>(connection->onEvent<protocol::HotKeyPressedEvent>(
        [id, handler = std::move(handler)](const protocol::HotKeyPressedEvent& event) {
            // Each registration listens to the same event type, so presses of other hot keys must
            // be skipped.
            if (event.hotKeyIdentifier != id)
                return;
            // Makes Event::modifierFlags() report this press's keys while the handler runs.
            CurrentEvent current(event.modifiers);
            handler();
        }));
    // Weak, so that a token does not keep the connection alive.
    std::weak_ptr<Connection> weak = connection;
    return ObservationToken([weak, id, events] {
        events->reset();
        if (auto alive = weak.lock())
            // Refused only for an id the system no longer holds: the hot key is gone either way.
            (void)alive->request(protocol::UnregisterHotKeyRequest { id });
    });
}

std::vector<protocol::SystemShortcut> HotKeyCenter::systemShortcuts()
{
    auto reply = Connection::shared().request(protocol::SystemShortcutsRequest {});
    return reply ? reply->shortcuts : std::vector<protocol::SystemShortcut> {};
}

} // namespace platform
