/*
 * Reads and changes the login items by sending requests over the shared Connection, keeping no
 * list of its own. Each item holds the record it was built from, whose identifier the later
 * resolve and remove requests carry. Failed requests come back as nullopt, nullptr or false,
 * without the reason.
 */
#include "platform/appkit/SharedFileList.h"

#include "platform/appkit/Connection.h"

namespace platform {

using namespace protocol;

std::optional<std::string> SharedFileListItem::copyResolvedURL(std::uint32_t flags) const
{
    auto reply = Connection::shared().request(LoginItemResolveRequest { m_record.identifier, flags });
    if (!reply)
        return std::nullopt;
    return reply->path;
}

std::shared_ptr<SharedFileList> SharedFileList::create(Type)
{
    if (!Connection::shared().isConnected())
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SharedFileList>(new SharedFileList());
}

std::optional<std::vector<std::shared_ptr<SharedFileListItem>>> SharedFileList::copySnapshot() const
{
    auto reply = Connection::shared().request(LoginItemsSnapshotRequest {});
    // A failed request gives nullopt, whereas a list without entries gives an empty vector.
    if (!reply)
        return std::nullopt;
    std::vector<std::shared_ptr<SharedFileListItem>> items;
    for (const auto& record : reply->items)
        items.push_back(std::make_shared<SharedFileListItem>(record));
    return items;
}

std::shared_ptr<SharedFileListItem> SharedFileList::insertItemURL(InsertPosition position, const std::string& url)
{
    if (position != InsertPosition::BeforeFirst)
        return nullptr;
    auto reply = Connection::shared().request(LoginItemsInsertRequest { url });
    if (!reply)
        return nullptr;
    return std::make_shared<SharedFileListItem>(reply->item);
}

bool SharedFileList::remove(const SharedFileListItem& item)
{
    return Connection::shared().request(LoginItemsRemoveRequest { item.identifier() }).ok();
}

} // namespace platform
