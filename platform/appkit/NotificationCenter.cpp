#include "platform/appkit/NotificationCenter.h"

#include <algorithm>

namespace platform {

std::shared_ptr<NotificationCenter> NotificationCenter::make()
{
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

ObservationToken NotificationCenter::addObserverForName(std::optional<std::string> name, const void* object, Handler handler)
{
    auto id = m_nextId++;
    m_entries.push_back({ id, std::move(name), object, std::make_shared<Handler>(std::move(handler)) });
    std::weak_ptr<NotificationCenter> weak = weak_from_this();
    return ObservationToken([weak, id] {
        if (auto center = weak.lock())
            std::erase_if(center->m_entries, [id](const Entry& entry) { return entry.id == id; });
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // Handlers may add or remove registrations while this runs: a handler removed by an earlier
    // one is not called, one added during delivery waits for the next post.
    std::vector<std::pair<std::uint64_t, std::weak_ptr<Handler>>> matching;
    for (const auto& entry : m_entries) {
        if (entry.name && *entry.name != notification.name)
            continue;
        if (entry.object && entry.object != notification.object)
            continue;
        matching.emplace_back(entry.id, entry.handler);
    }
    auto keepAlive = shared_from_this();
    for (const auto& [entryId, weakHandler] : matching) {
        // Clang 14 cannot capture a structured binding.
        auto id = entryId;
        auto handler = weakHandler.lock();
        if (handler && std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry& entry) { return entry.id == id; }))
            (*handler)(notification);
    }
}

void NotificationCenter::postNotificationName(const std::string& name, const void* object, UserInfo userInfo)
{
    postNotification(Notification { name, object, std::move(userInfo) });
}

} // namespace platform
