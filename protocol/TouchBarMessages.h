#pragma once

#include "protocol/Codec.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace protocol {

// The Touch Bar server's messages. Trees travel as ViewTree JSON (toJson of a ViewNode) and
// are checked by the server with viewNodeFromJson; a bar's root is its "touchBar" node, a tray
// item's root is the item's node. Views are named by the ids their process gave them. None of
// these requests touches the workspace.

// Shows a bar system-wide on top of the others. It replaces an earlier bar of the caller
// with the same tray identifier and placement; presenting a known bar again updates it and
// brings it to the top.
struct PresentSystemModalRequest {
    static constexpr const char* name = "touchBar.presentSystemModal";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    nlohmann::json bar;
    std::int64_t placement { 0 };
    std::string trayIdentifier;
    static void fields(auto& self, auto& visit)
    {
        visit("bar", self.bar);
        visit("placement", self.placement);
        visit("trayIdentifier", self.trayIdentifier);
    }
};

// The same request as a process writes it: the bar as compact tree text (compactTreeText).
struct PresentSystemModalText {
    static constexpr const char* name = PresentSystemModalRequest::name;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    JsonText bar;
    std::int64_t placement { 0 };
    std::string trayIdentifier;
    static void fields(auto& self, auto& visit)
    {
        visit("bar", self.bar);
        visit("placement", self.placement);
        visit("trayIdentifier", self.trayIdentifier);
    }
};

struct MinimizeSystemModalRequest {
    static constexpr const char* name = "touchBar.minimizeSystemModal";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    ViewId bar { 0 };
    static void fields(auto& self, auto& visit) { visit("bar", self.bar); }
};

struct DismissSystemModalRequest {
    static constexpr const char* name = "touchBar.dismissSystemModal";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    ViewId bar { 0 };
    static void fields(auto& self, auto& visit) { visit("bar", self.bar); }
};

// Puts an item (its node, with its view's tree when it has one) into the system tray under
// `identifier`, replacing whatever item had that identifier.
struct AddSystemTrayItemRequest {
    static constexpr const char* name = "touchBar.addSystemTrayItem";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    std::string identifier;
    nlohmann::json item;
    static void fields(auto& self, auto& visit)
    {
        visit("identifier", self.identifier);
        visit("item", self.item);
    }
};

struct AddSystemTrayItemText {
    static constexpr const char* name = AddSystemTrayItemRequest::name;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    std::string identifier;
    JsonText item;
    static void fields(auto& self, auto& visit)
    {
        visit("identifier", self.identifier);
        visit("item", self.item);
    }
};

// Removes the caller's tray item with this identifier, if it has one.
struct RemoveSystemTrayItemRequest {
    static constexpr const char* name = "touchBar.removeSystemTrayItem";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    std::string identifier;
    static void fields(auto& self, auto& visit) { visit("identifier", self.identifier); }
};

// The current tree of a bar or tray item the caller presented; its root id says which.
struct UpdateTreeRequest {
    static constexpr const char* name = "touchBar.updateTree";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    nlohmann::json tree;
    static void fields(auto& self, auto& visit) { visit("tree", self.tree); }
};

struct UpdateTreeText {
    static constexpr const char* name = UpdateTreeRequest::name;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    JsonText tree;
    static void fields(auto& self, auto& visit) { visit("tree", self.tree); }
};

struct ControlStripPresenceReply {
    bool present { false };
    static void fields(auto& self, auto& visit) { visit("present", self.present); }
};
struct ControlStripPresenceRequest {
    static constexpr const char* name = "touchBar.controlStripPresence";
    static constexpr bool changesNothing = true;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = ControlStripPresenceReply;
    std::string identifier;
    static void fields(auto& self, auto& visit) { visit("identifier", self.identifier); }
};
struct SetControlStripPresenceRequest {
    static constexpr const char* name = "touchBar.setControlStripPresence";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    std::string identifier;
    bool present { false };
    static void fields(auto& self, auto& visit)
    {
        visit("identifier", self.identifier);
        visit("present", self.present);
    }
};

// The per-application presentation-mode table: bundle identifier to number. No table (absent
// or null) stands for an empty one, in both directions; setting replaces the whole table.
struct AppOverridesReply {
    std::optional<nlohmann::json> overrides;
    static void fields(auto& self, auto& visit) { visit("overrides", self.overrides); }
};
struct AppOverridesRequest {
    static constexpr const char* name = "touchBar.appOverrides";
    static constexpr bool changesNothing = true;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = AppOverridesReply;
    static void fields(auto&, auto&) { }
};
struct SetAppOverridesRequest {
    static constexpr const char* name = "touchBar.setAppOverrides";
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = Ack;
    std::optional<nlohmann::json> overrides;
    static void fields(auto& self, auto& visit) { visit("overrides", self.overrides); }
};

// One phase of a touch on a view of the receiving process (TouchInput as JSON).
struct TouchEvent {
    static constexpr const char* name = "touchBar.touch";
    nlohmann::json touch;
    static void fields(auto& self, auto& visit) { visit("touch", self.touch); }
};

// Checks an overrides table: an object whose values are all numbers.
base::Result<void> checkAppOverrides(const nlohmann::json& overrides);

} // namespace protocol
