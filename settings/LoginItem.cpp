/*
 * Turns launch at login on and off by editing the session's login items, and tells whether the
 * current launch came from them. Reading and removing both go through matchingLoginItems, so what
 * counts as enabled is just what switching off removes. Handlers live in a shared block that
 * observation tokens refer to weakly, and setEnabled calls them after it has tried the change.
 */
#include "settings/LoginItem.h"

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/SharedFileList.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringUtilities.h"

namespace vantory {

using platform::SharedFileList;
using platform::SharedFileListItem;

struct LoginItem::Observers {
    std::uint64_t nextIdentifier { 1 };
    // Ordered by identifier, and identifiers only count up, so handlers are called in the order
    // they were registered.
    std::map<std::uint64_t, std::function<void()>> handlers;
};

LoginItem::LoginItem()
    : m_observers(std::make_shared<Observers>()) { }

LoginItem::~LoginItem() = default;

std::vector<std::shared_ptr<SharedFileListItem>> LoginItem::matchingLoginItems(const SharedFileList& list)
{
    // Only the last path component is compared, so a copy of the bundle in another folder matches
    // as well, while a renamed bundle looks for its new name.
    auto name = platform::lastPathComponent(platform::standardizedPath(platform::Bundle::mainBundle()->bundlePath()));

    std::vector<std::shared_ptr<SharedFileListItem>> matching;
    auto snapshot = list.copySnapshot();
    // A failed snapshot looks like an empty list: enabled() then reads false and switching off
    // removes nothing.
    if (!snapshot)
        return matching;
    constexpr auto flags = platform::SharedFileListResolutionFlags::NoUserInteraction | platform::SharedFileListResolutionFlags::DoNotMountVolumes;
    for (const auto& item : *snapshot) {
        auto location = item->copyResolvedURL(flags);
        if (!location)
            continue;
        if (platform::lastPathComponent(platform::standardizedPath(*location)) == name)
            matching.push_back(item);
    }
    return matching;
}

bool LoginItem::enabled() const
{
    auto list = SharedFileList::create(SharedFileList::Type::SessionLoginItems);
    if (!list)
        return false;
    return !matchingLoginItems(*list).empty();
}

void LoginItem::setEnabled(bool enabled)
{
    if (auto list = SharedFileList::create(SharedFileList::Type::SessionLoginItems)) {
        if (enabled) {
            (void)list->insertItemURL(SharedFileList::InsertPosition::BeforeFirst, platform::Bundle::mainBundle()->bundlePath());
        } else {
            // The matches are collected in a vector of their own first, so removing entries does
            // not disturb the loop.
            for (const auto& item : matchingLoginItems(*list))
                (void)list->remove(*item);
        }
    }

    // A handler may remove itself or others while being called, so call a copy.
    auto handlers = m_observers->handlers;
    // The copy keeps the iteration valid, and the check against the live map skips a handler that
    // an earlier one has just removed. A handler added during the round is first called in the
    // next one.
    for (const auto& [identifier, handler] : handlers) {
        if (m_observers->handlers.contains(identifier))
            handler();
    }
}

platform::ObservationToken LoginItem::observeValueForKey(std::string_view key, std::function<void()> handler)
{
    if (key != enabledKey || !handler)
        return {};
    auto identifier = m_observers->nextIdentifier++;
    m_observers->handlers.emplace(identifier, std::move(handler));
    // A token may outlive the LoginItem: the weak pointer then fails to lock and the token's
    // callback does nothing.
    std::weak_ptr<Observers> weak = m_observers;
    return platform::ObservationToken([weak, identifier] {
        if (auto observers = weak.lock())
            observers->handlers.erase(identifier);
    });
}

bool launchedAsLoginItem()
{
    const auto& event = platform::AppleEventManager::sharedAppleEventManager().currentAppleEvent();
    if (!event)
        return false;
    // The parameter is looked at only for an open-application event; without an event, or without
    // that parameter, the answer is false.
    if (event->eventID() != platform::kAEOpenApplication)
        return false;
    auto parameter = event->paramDescriptorForKeyword(platform::keyAEPropData);
    if (!parameter)
        return false;
    return parameter->enumCodeValue() == platform::keyAELaunchedAsLogInItem;
}

} // namespace vantory
