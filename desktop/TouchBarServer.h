#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "base/Result.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace desktop {

// The Touch Bar half of the system: the stack of system-modal bars, the system tray, the
// Control Strip presence of each identifier and the per-application presentation-mode
// table. Processes reach it with the touchBar.* messages (protocol/TouchBarMessages.h);
// touches on what it shows go back to the owning process as touchBar.touch events.
//
// The stack keeps bars in presentation order, the last presented on top; only the top bar
// that is not minimized is on the Touch Bar. A bar is keyed by its process and root id; a new
// bar of a process with the same tray identifier and placement as an older one replaces it.
// A tray item is keyed by its identifier; the Control Strip shows the tray items whose
// identifier is present. A tray item belongs to the process that added it: while it is there,
// no other process may replace it, remove it or change its presence. When a process ends its
// bars and tray items go.
class TouchBarServer final : public Service {
public:
    struct Bar {
        ProcessId process { 0 };
        protocol::ViewNode tree;
        std::string trayIdentifier;
        std::int64_t placement { 0 };
        bool minimized { false };
    };
    struct TrayItem {
        ProcessId process { 0 };
        std::string identifier;
        protocol::ViewNode tree;
        bool hasView() const { return !tree.children.empty(); }
    };

    explicit TouchBarServer(System& system);
    // The system's Touch Bar server, added on first use.
    static TouchBarServer& install(System& system);

    // ---- what the system shows ----
    // Every bar the system holds, bottom of the stack first, minimized ones included.
    const std::vector<Bar>& bars() const { return m_bars; }
    // The bars that are not minimized, bottom first.
    std::vector<Bar> shownBars() const;
    // The bar on the Touch Bar now.
    std::optional<Bar> topBar() const;
    const std::vector<TrayItem>& trayItems() const { return m_trayItems; }
    std::optional<TrayItem> trayItem(const std::string& identifier) const;
    // Tray items in the Control Strip: those whose identifier is present.
    std::vector<TrayItem> controlStripItems() const;
    bool controlStripPresence(const std::string& identifier) const;
    // Never an empty object: an empty table is nothing.
    const std::optional<nlohmann::json>& appOverrides() const { return m_appOverrides; }

    // ---- as the system's own settings and controls would change them ----
    // The close button: the top bar is dismissed; its process is not told. False when no bar
    // is shown.
    bool closeTopBar();
    void setControlStripPresence(const std::string& identifier, bool present);
    base::Result<void> setAppOverrides(std::optional<nlohmann::json> overrides);

    // ---- input ----
    // Sends one phase of a touch to `process`, whose view it names. A touch begins only on a
    // view in the top bar, belonging to that process, or in one of its tray items that the
    // Control Strip shows; once begun, its later phases reach the view even when the view has
    // gone from the Touch Bar meanwhile (a hold that opened another bar still ends).
    base::Result<void> touch(ProcessId process, const protocol::TouchInput& touch);
    // Where a view is shown: nullptr when it is not touchable now.
    const protocol::ViewNode* touchableView(ProcessId process, protocol::ViewId view) const;

    void processDidEnd(ProcessId pid) override;

private:
    base::Result<void> present(ProcessId caller, protocol::ViewNode tree, std::int64_t placement, std::string trayIdentifier);
    base::Result<void> update(ProcessId caller, protocol::ViewNode tree);
    Bar* findBar(ProcessId process, protocol::ViewId bar);
    // Refused when another process holds a tray item under the identifier.
    base::Result<void> checkOwner(ProcessId caller, const std::string& identifier) const;

    System& m_system;
    std::vector<Bar> m_bars;
    std::vector<TrayItem> m_trayItems;
    std::map<std::string, bool> m_presence;
    std::optional<nlohmann::json> m_appOverrides;
    std::set<std::pair<ProcessId, protocol::ViewId>> m_activeTouches;
};

} // namespace desktop
