/*
 * Answers an application's path, icon and title from caches filled on first read, and calls
 * observers when a setter replaces a value. Icon and title both start from path(), so reading
 * either one first also settles the path. A setter stores the new value and then notifies, so a
 * handler that reads the entry sees the new one. Subclasses add keys and narrow equality through
 * the two virtual checks.
 */
#include "overrides/AppListItem.h"

#include "platform/appkit/Image.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtilities.h"

#include <algorithm>
#include <vector>

namespace vantory {

// Kept in a shared block of its own so that a token can outlive the entry: it holds the block
// weakly and does nothing once it is gone. Identifiers are unique across all keys of one entry, so
// removal needs no key.
struct AppListItem::Observers {
    std::uint64_t nextIdentifier { 1 };
    std::multimap<std::string, std::pair<std::uint64_t, std::function<void()>>, std::less<>> handlers;
};

AppListItem::AppListItem(std::string bundleID)
    : m_bundleID(std::move(bundleID))
    , m_observers(std::make_shared<Observers>())
{
}

AppListItem::~AppListItem() = default;

const std::optional<std::string>& AppListItem::path() const
{
    // The outer optional says whether the workspace was asked, the inner one whether it found a
    // path, so a failed look-up is not repeated.
    if (!m_path)
        m_path = platform::Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(m_bundleID);
    return *m_path;
}

std::shared_ptr<platform::Image> AppListItem::icon() const
{
    if (!m_icon) {
        auto& workspace = platform::Workspace::sharedWorkspace();
        m_icon = path() ? workspace.iconForFile(*path()) : workspace.iconForFileType("app");
    }
    return m_icon;
}

void AppListItem::setIcon(std::shared_ptr<platform::Image> icon)
{
    // Null would only make the next read look the icon up again.
    if (!icon)
        return;
    m_icon = std::move(icon);
    didChangeValueForKey("icon");
}

const std::string& AppListItem::title() const
{
    if (!m_title)
        m_title = path() ? platform::FileManager::defaultManager().displayNameAtPath(*path()) : platform::capitalized(platform::pathExtension(m_bundleID));
    return *m_title;
}

void AppListItem::setTitle(std::string title)
{
    m_title = std::move(title);
    didChangeValueForKey("title");
}

bool AppListItem::isEqual(const AppListItem& other) const
{
    return isInstanceOfReceiverClass(other) && other.m_bundleID == m_bundleID;
}

std::size_t AppListItem::hash() const
{
    // The class is left out because a plain entry can equal an override, and equal entries must
    // hash alike.
    return std::hash<std::string> {}(m_bundleID);
}

bool AppListItem::isInstanceOfReceiverClass(const AppListItem&) const
{
    return true;
}

bool AppListItem::isObservableKey(std::string_view key) const
{
    return key == "icon" || key == "title";
}

platform::ObservationToken AppListItem::observeValueForKey(std::string_view key, std::function<void()> handler)
{
    if (!handler || !isObservableKey(key))
        return {};
    auto identifier = m_observers->nextIdentifier++;
    m_observers->handlers.emplace(std::string(key), std::make_pair(identifier, std::move(handler)));
    return platform::ObservationToken([weak = std::weak_ptr<Observers>(m_observers), identifier] {
        auto observers = weak.lock();
        if (!observers)
            return;
        std::erase_if(observers->handlers, [identifier](const auto& entry) { return entry.second.first == identifier; });
    });
}

void AppListItem::didChangeValueForKey(std::string_view key)
{
    // A handler may remove registrations; only those still there are called.
    auto observers = m_observers;
    // Handlers run from copies, since one that adds or drops a registration would otherwise
    // disturb the walk over the map. If the first handler drops the second's token, the second is
    // skipped; one added during the round waits for the next change. The local hold on the block
    // keeps it valid even if a handler releases the entry.
    std::vector<std::pair<std::uint64_t, std::function<void()>>> toCall;
    auto [first, last] = observers->handlers.equal_range(key);
    for (auto it = first; it != last; ++it)
        toCall.push_back(it->second);
    for (const auto& [identifier, handler] : toCall) {
        bool stillThere = std::any_of(observers->handlers.begin(), observers->handlers.end(),
            [identifier = identifier](const auto& entry) { return entry.second.first == identifier; });
        if (stillThere)
            handler();
    }
}

} // namespace vantory
