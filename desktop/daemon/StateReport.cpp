/*
 * Takes a snapshot of the simulated system and returns it as one JSON object. It turns the
 * system's collections (processes, touch bars, tray items, login items, the catalog) and those the
 * caller passes in into arrays first, then joins them with the single values in the returned
 * object. No state is kept between calls, so each report is read afresh. Values that may be absent
 * are written as null, so their keys stay in the output.
 */
#include "desktop/daemon/StateReport.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/WindowServer.h"
#include "desktop/Workspace.h"
#include "protocol/LoginItemMessages.h"
#include "protocol/ProcessMessages.h"
#include "protocol/ViewTree.h"

namespace desktop::StateReport {

namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a name;
// the return after it answers for a value outside the enumeration.
const char* policyName(protocol::ActivationPolicy policy)
{
    switch (policy) {
    case protocol::ActivationPolicy::Regular:
        return "regular";
    case protocol::ActivationPolicy::Accessory:
        return "accessory";
    case protocol::ActivationPolicy::Prohibited:
        return "prohibited";
    }
    return "regular";
}

// Tests for presence, not for the content: a present 0 or empty string is written as it is, and
// only an absent value becomes null.
nlohmann::json optional(const auto& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

nlohmann::json make(System& system, const Extras& extras)
{
    auto& workspace = system.workspace();
    auto& server = TouchBarServer::install(system);

    // Starts as an explicit empty array, as do the lists below: a plain json value is null until
    // something is pushed, and an empty list has to read as [] rather than null.
    nlohmann::json applications = nlohmann::json::array();
    for (const auto* process : workspace.running()) {
        // "active" compares an optional with the pid, so with nothing in front it is false for
        // every process. "connected" is the one field taken from the extras: membership in the
        // daemon's set.
        applications.push_back({
            { "pid", process->pid },
            { "bundleIdentifier", optional(process->bundleIdentifier) },
            { "bundlePath", optional(process->bundlePath) },
            { "executablePath", process->executablePath },
            { "name", process->name },
            { "iconPath", optional(process->iconPath) },
            { "activationPolicy", policyName(process->activationPolicy) },
            { "hidden", process->hidden },
            { "active", workspace.frontmost() == process->pid },
            { "launchDate", optional(process->launchDate) },
            { "connected", extras.connected.contains(process->pid) },
            { "launchEvent", process->launchEvent ? protocol::encode(*process->launchEvent) : nlohmann::json(nullptr) },
        });
    }

    auto top = server.topBar();
    nlohmann::json bars = nlohmann::json::array();
    for (const auto& bar : server.bars()) {
        // Process and tree id must both match. If the top bar is tree 7 of process 40, tree 7 of
        // process 41 is not shown; with no top bar, none is.
        bool shown = top && top->process == bar.process && top->tree.id == bar.tree.id;
        bars.push_back({ { "pid", bar.process }, { "trayIdentifier", bar.trayIdentifier }, { "placement", bar.placement },
            { "minimized", bar.minimized }, { "shown", shown }, { "tree", protocol::toJson(bar.tree) } });
    }
    nlohmann::json trayItems = nlohmann::json::array();
    for (const auto& item : server.trayItems()) {
        // Presence is looked up by identifier alone, without the process.
        trayItems.push_back({ { "identifier", item.identifier }, { "pid", item.process },
            { "present", server.controlStripPresence(item.identifier) }, { "tree", protocol::toJson(item.tree) } });
    }

    nlohmann::json alerts = nlohmann::json::array();
    for (const auto& waiting : extras.alerts) {
        alerts.push_back({ { "id", waiting.identifier }, { "pid", waiting.process }, { "messageText", waiting.alert.messageText },
            { "informativeText", waiting.alert.informativeText }, { "buttons", waiting.alert.buttons },
            { "showsSuppressionButton", waiting.alert.showsSuppressionButton }, { "suppressionButtonTitle", waiting.alert.suppressionButtonTitle } });
    }
    nlohmann::json urls = nlohmann::json::array();
    for (const auto& opened : workspace.openedURLs())
        urls.push_back({ { "url", opened.url }, { "opener", opened.opener } });
    // Asked as a process asks, so that the list is whichever the backend keeps (the X11
    // backend's are the user's autostart entries).
    nlohmann::json loginItems = nlohmann::json::array();
    // A failed request leaves the list empty, and the rest of the report is still made.
    if (auto reply = system.request(0, protocol::LoginItemsSnapshotRequest {})) {
        for (const auto& item : reply->items)
            loginItems.push_back({ { "id", item.identifier }, { "path", item.path } });
    }

    nlohmann::json catalog = nlohmann::json::array();
    for (const auto& record : system.catalog().applications()) {
        catalog.push_back({ { "bundleIdentifier", optional(record.bundleIdentifier) }, { "name", record.localizedName },
            { "bundlePath", record.path }, { "iconPath", optional(record.iconPath) }, { "activationPolicy", policyName(record.activationPolicy) } });
    }
    nlohmann::json panels = nlohmann::json::array();
    // The names follow the order of the tuple in Extras; changing that order means changing it
    // here too.
    for (const auto& [identifier, process, panel] : extras.panels) {
        panels.push_back({ { "id", identifier }, { "pid", process }, { "allowsMultipleSelection", panel.allowsMultipleSelection },
            { "allowedFileTypes", panel.allowedFileTypes }, { "directoryURL", optional(panel.directoryURL) }, { "sheetWindow", optional(panel.sheetWindow) } });
    }

    auto strip = workspace.controlStrip();
    // Each entry is a pair that starts with a string, which is what makes nlohmann build an object
    // and not an array. Its default object type sorts the keys, so the order here is not the order
    // of the output. Without overrides "presentation" is an empty object, not null.
    return {
        { "sequence", extras.sequence },
        { "applications", std::move(applications) },
        { "frontmost", optional(workspace.frontmost()) },
        { "menuBarOwner", optional(workspace.menuBarOwner()) },
        { "modifierFlags", system.keyboard().modifierFlags() },
        { "bars", std::move(bars) },
        { "trayItems", std::move(trayItems) },
        { "presentation", server.appOverrides().value_or(nlohmann::json::object()) },
        { "controlStrip", { { "pid", optional(strip) }, { "trayIdentifiers", extras.controlStripRecord } } },
        { "catalog", std::move(catalog) },
        { "windows", WindowServer::install(system).stateReport() },
        { "panels", std::move(panels) },
        { "alerts", std::move(alerts) },
        { "openedURLs", std::move(urls) },
        { "loginItems", std::move(loginItems) },
    };
}

} // namespace desktop::StateReport
