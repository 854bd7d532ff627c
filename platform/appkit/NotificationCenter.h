#pragma once

#include "platform/appkit/Notification.h"
#include "platform/foundation/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Delivers posted notifications synchronously, on the posting thread, to the handlers
// registered for their name (or for every name) and sender (or any sender), in registration
// order.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> make();

    // addObserverForName:object:queue:usingBlock: without a queue. No name means every name, a
    // null object any sender. The registration lasts until the token is reset, destroyed or
    // handed to removeObserver.
    ObservationToken addObserverForName(std::optional<std::string> name, const void* object, Handler handler);
    void removeObserver(ObservationToken& token) { token.reset(); }

    void postNotification(const Notification& notification);
    void postNotificationName(const std::string& name, const void* object, UserInfo userInfo = {});

private:
    NotificationCenter() = default;

    struct Entry {
        std::uint64_t id;
        std::optional<std::string> name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> m_entries;
    std::uint64_t m_nextId { 1 };
};

} // namespace platform
