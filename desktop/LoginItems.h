#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "base/Result.h"
#include "protocol/LoginItemMessages.h"

#include <string>
#include <vector>

namespace desktop {

// The user's login items: an ordered list of locations, kept in
// ROOT/Users/user/Library/Application Support/LoginItems.json so it outlives the system.
class LoginItems final : public Service {
public:
    explicit LoginItems(System& system);

    std::vector<protocol::LoginItemRecord> snapshot() const { return m_items; }
    protocol::LoginItemRecord insertAtTop(const std::string& path);
    base::Result<void> remove(std::uint64_t identifier);
    // The item's location, without mounting a volume or asking the user: a location under
    // Volumes/ whose volume folder does not exist is on an unmounted volume and fails, and so does
    // a location that no longer exists.
    base::Result<std::string> resolve(std::uint64_t identifier, std::uint32_t flags) const;
    // Launches every item that resolves, in list order, as a login launch.
    void logIn();

private:
    void load();
    void save() const;
    std::string storePath() const;

    System& m_system;
    std::vector<protocol::LoginItemRecord> m_items;
    std::uint64_t m_nextIdentifier { 1 };
};

} // namespace desktop
