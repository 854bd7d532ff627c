/*
 * Asks the system for the modifier flags on every call, keeping nothing between calls; any failed
 * request reads as 0.
 */
#include "platform/appkit/Event.h"

#include "platform/appkit/Connection.h"

namespace platform {

std::uint64_t Event::modifierFlags()
{
    auto reply = Connection::shared().request(protocol::ModifierFlagsRequest {});
    return reply ? reply->flags : 0;
}

} // namespace platform
