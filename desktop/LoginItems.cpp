/*
 * Keeps an ordered list of login items in memory, writes it to a JSON array of paths, and launches
 * the items at login. The constructor loads the list before it registers the request handlers,
 * which go through the same methods as direct callers. An insert or a successful removal writes
 * the whole list out again. Identifiers are not stored but dealt out anew on each load, so one
 * must not be kept beyond the life of this object.
 */
#include "desktop/LoginItems.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace desktop {

using namespace protocol;
namespace fs = std::filesystem;

LoginItems::LoginItems(System& system)
    : m_system(system)
{
    load();
    using base::Result;
    system.handle<LoginItemsSnapshotRequest>([this](ProcessId, const LoginItemsSnapshotRequest&) -> Result<LoginItemsReply> {
        return LoginItemsReply { m_items };
    });
    system.handle<LoginItemsInsertRequest>([this](ProcessId, const LoginItemsInsertRequest& request) -> Result<LoginItemReply> {
        if (request.path.empty())
            return base::Error::make("empty login item location");
        return LoginItemReply { insertAtTop(request.path) };
    });
    system.handle<LoginItemsRemoveRequest>([this](ProcessId, const LoginItemsRemoveRequest& request) -> Result<Ack> {
        auto removed = remove(request.identifier);
        if (!removed)
            return removed.error();
        return Ack {};
    });
    system.handle<LoginItemResolveRequest>([this](ProcessId, const LoginItemResolveRequest& request) -> Result<ResolvedPathReply> {
        auto path = resolve(request.identifier, request.flags);
        if (!path)
            return path.error();
        return ResolvedPathReply { path.value() };
    });
}

std::string LoginItems::storePath() const
{
    return m_system.root() + "/Users/user/Library/Application Support/LoginItems.json";
}

void LoginItems::load()
{
    std::ifstream file(storePath());
    if (!file)
        return;
    std::stringstream contents;
    contents << file.rdbuf();
    // The last argument turns exceptions off, so broken text comes back as a discarded value,
    // which the next step checks for.
    auto json = nlohmann::json::parse(contents.str(), nullptr, false);
    // A damaged store is treated as an empty list rather than keeping the system from starting.
    auto items = decode<std::vector<std::string>>(json.is_discarded() ? nlohmann::json() : json);
    if (!items)
        return;
    // Two stored paths become items 1 and 2. A later insert gets 3 but goes to the front, so
    // identifiers do not tell the order.
    for (const auto& path : *items)
        m_items.push_back({ m_nextIdentifier++, path });
}

void LoginItems::save() const
{
    std::vector<std::string> paths;
    for (const auto& item : m_items)
        paths.push_back(item.path);
    std::error_code error;
    fs::create_directories(fs::path(storePath()).parent_path(), error);
    auto temporary = storePath() + ".tmp";
    {
        // The stream has to be flushed and closed before the rename below, and the end of this
        // block does that.
        std::ofstream file(temporary, std::ios::trunc);
        file << encode(paths).dump(2);
        if (!file)
            return;
    }
    fs::rename(temporary, storePath(), error);
}

LoginItemRecord LoginItems::insertAtTop(const std::string& path)
{
    // The path is stored in its form inside the root, because resolve() compares it with a prefix
    // that starts with the root.
    LoginItemRecord item { m_nextIdentifier++, m_system.catalog().resolve(path) };
    m_items.insert(m_items.begin(), item);
    save();
    return item;
}

base::Result<void> LoginItems::remove(std::uint64_t identifier)
{
    auto removed = std::erase_if(m_items, [identifier](const auto& item) { return item.identifier == identifier; });
    if (removed == 0)
        return base::Error::make("no such login item");
    save();
    return {};
}

base::Result<std::string> LoginItems::resolve(std::uint64_t identifier, std::uint32_t) const
{
    auto item = std::find_if(m_items.begin(), m_items.end(), [identifier](const auto& candidate) { return candidate.identifier == identifier; });
    if (item == m_items.end())
        return base::Error::make("no such login item");
    // Neither mounting nor asking the user is ever done here, so the flags cannot make a
    // location resolvable that is not already reachable.
    auto volumes = m_system.root() + "/Volumes/";
    std::error_code error;
    if (item->path.starts_with(volumes)) {
        auto volume = item->path.substr(volumes.size());
        // For Volumes/Disk/Apps/X.app under the root, the prefix is already cut off and this
        // leaves "Disk". Without a further slash, find() returns npos and the whole rest is kept.
        volume = volume.substr(0, volume.find('/'));
        if (!fs::is_directory(volumes + volume, error))
            return base::Error::make("volume " + volume + " is not mounted");
    }
    // With an error code passed in, exists() returns false instead of throwing, so a location that
    // cannot be examined counts as missing.
    if (!fs::exists(item->path, error))
        return base::Error::make("login item location does not exist: " + item->path);
    return item->path;
}

void LoginItems::logIn()
{
    // The loop runs over a copy, so it stays valid if a launch changes the list. resolve() looks
    // in the live list, so an item removed in the meantime is skipped.
    auto items = m_items;
    for (const auto& item : items) {
        auto path = resolve(item.identifier, ResolutionFlags::NoUserInteraction | ResolutionFlags::DoNotMountVolumes);
        if (path)
            // An item that no longer launches (its bundle removed or damaged) is skipped, as at a
            // real login; the item stays in the list and the others still start.
            (void)m_system.workspace().launch(path.value(), 0, {}, LaunchOrigin::LoginItem);
    }
}

} // namespace desktop
