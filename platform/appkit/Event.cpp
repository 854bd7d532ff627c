/*
 * Answers which modifier keys are held from a per-thread record of the event being handled, and
 * asks the system over the shared connection only when there is no such event.
 */
#include "platform/appkit/Event.h"

#include "platform/appkit/Connection.h"

namespace platform {

namespace {

thread_local std::optional<std::uint64_t> currentModifierFlags;

}

std::uint64_t Event::modifierFlags()
{
    if (auto flags = CurrentEvent::modifierFlags())
        return *flags;
    auto reply = Connection::shared().request(protocol::ModifierFlagsRequest {});
    return reply ? reply->flags : 0;
}

CurrentEvent::CurrentEvent(std::uint64_t modifierFlags)
    : m_outer(currentModifierFlags)
{
    currentModifierFlags = modifierFlags;
}

CurrentEvent::~CurrentEvent()
{
    // Restores the enclosing event's flags, so nested objects must end in reverse order.
    currentModifierFlags = m_outer;
}

std::optional<std::uint64_t> CurrentEvent::modifierFlags()
{
    return currentModifierFlags;
}

} // namespace platform
