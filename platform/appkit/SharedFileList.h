#pragma once

#include "protocol/LoginItemMessages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Resolution flags of copyResolvedURL, a bit set.
namespace SharedFileListResolutionFlags {
constexpr std::uint32_t NoUserInteraction = protocol::ResolutionFlags::NoUserInteraction;
constexpr std::uint32_t DoNotMountVolumes = protocol::ResolutionFlags::DoNotMountVolumes;
} // namespace SharedFileListResolutionFlags

// One entry of a shared file list.
class SharedFileListItem {
public:
    explicit SharedFileListItem(protocol::LoginItemRecord record)
        : m_record(std::move(record)) { }

    std::uint64_t identifier() const { return m_record.identifier; }
    // The entry's location, or none when it cannot be found with these flags (for instance on
    // a volume that is not mounted).
    std::optional<std::string> copyResolvedURL(std::uint32_t flags) const;

private:
    protocol::LoginItemRecord m_record;
};

// The LaunchServices shared file list of the session's login items: create, copySnapshot,
// insertItemURL, remove.
class SharedFileList {
public:
    enum class Type { SessionLoginItems };
    enum class InsertPosition { BeforeFirst,
        Last };

    // nullptr when the list is unavailable (no system).
    static std::shared_ptr<SharedFileList> create(Type type);

    // None when the list cannot be read.
    std::optional<std::vector<std::shared_ptr<SharedFileListItem>>> copySnapshot() const;
    // Adds an entry for `url`, even when one already exists. Only BeforeFirst is supported by
    // the system's login items; Last is refused.
    std::shared_ptr<SharedFileListItem> insertItemURL(InsertPosition position, const std::string& url);
    bool remove(const SharedFileListItem& item);

private:
    SharedFileList() = default;
};

} // namespace platform
