#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

// The messages of the user's login-item list (loginItems.*).

// Resolution flags of a login item, as the platform numbers them.
namespace ResolutionFlags {
constexpr std::uint32_t NoUserInteraction = 1;
constexpr std::uint32_t DoNotMountVolumes = 2;
} // namespace ResolutionFlags

// One entry of the user's login items. Identifiers stay valid while the entry exists.
struct LoginItemRecord {
    std::uint64_t identifier { 0 };
    std::string path;
    static void fields(auto& self, auto& visit)
    {
        visit("identifier", self.identifier);
        visit("path", self.path);
    }
    bool operator==(const LoginItemRecord&) const = default;
};

struct LoginItemsReply {
    std::vector<LoginItemRecord> items;
    static void fields(auto& self, auto& visit) { visit("items", self.items); }
};
struct LoginItemsSnapshotRequest {
    static constexpr const char* name = "loginItems.snapshot";
    static constexpr bool changesNothing = true;
    using Reply = LoginItemsReply;
    static void fields(auto&, auto&) { }
};

struct LoginItemReply {
    LoginItemRecord item;
    static void fields(auto& self, auto& visit) { visit("item", self.item); }
};
// Inserts at the top of the list; an existing entry for the same path is kept (duplicates are
// allowed, as on the platform).
struct LoginItemsInsertRequest {
    static constexpr const char* name = "loginItems.insert";
    using Reply = LoginItemReply;
    std::string path;
    static void fields(auto& self, auto& visit) { visit("path", self.path); }
};
// Error when no entry has this identifier.
struct LoginItemsRemoveRequest {
    static constexpr const char* name = "loginItems.remove";
    using Reply = Ack;
    std::uint64_t identifier { 0 };
    static void fields(auto& self, auto& visit) { visit("identifier", self.identifier); }
};
struct ResolvedPathReply {
    std::string path;
    static void fields(auto& self, auto& visit) { visit("path", self.path); }
};
// The entry's location, or an error when it cannot be found with the given flags (for example
// on a volume under Volumes/ that is not mounted).
struct LoginItemResolveRequest {
    static constexpr const char* name = "loginItems.resolve";
    static constexpr bool changesNothing = true;
    using Reply = ResolvedPathReply;
    std::uint64_t identifier { 0 };
    std::uint32_t flags { 0 };
    static void fields(auto& self, auto& visit)
    {
        visit("identifier", self.identifier);
        visit("flags", self.flags);
    }
};

} // namespace protocol
