#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// This process's side of the system's Touch Bar server: it keeps what the process presented
// (system-modal bars and tray items) alive, mirrors their trees to the system, and hands the
// touches the system routes back to the exact view.
//
// Mirroring is coalesced: a property change only marks the trees dirty, and on a later turn
// of the main run loop every presented tree is rebuilt and sent when it differs from what the
// system has; a tree that nothing changed since it was sent is not rebuilt. Presenting sends
// the tree at once.
class TouchBarClient {
public:
    // The client of the current shared connection, made afresh (with nothing presented) when
    // the connection is replaced (PerConnection).
    static TouchBarClient& shared();
    ~TouchBarClient();
    TouchBarClient(const TouchBarClient&) = delete;
    TouchBarClient& operator=(const TouchBarClient&) = delete;
    // Marks every presented tree as possibly changed.
    static void setNeedsMirroring();

    void presentSystemModal(const std::shared_ptr<TouchBar>& bar, std::int64_t placement, const std::string& trayIdentifier);
    void minimizeSystemModal(const std::shared_ptr<TouchBar>& bar);
    void dismissSystemModal(const std::shared_ptr<TouchBar>& bar);
    void addSystemTrayItem(const std::shared_ptr<TouchBarItem>& item);
    void removeSystemTrayItem(const std::shared_ptr<TouchBarItem>& item);

    // Sends every tree that changed since it was last sent.
    void mirrorNow();
    // One phase of a touch on a view of this process. An unknown view is ignored (it may have
    // gone since the system last saw it); a malformed touch is an error.
    Result<void> handleTouch(const nlohmann::json& touch);
    void handleTouch(const protocol::TouchInput& touch);

    bool isPresented(const TouchBar& bar) const;
    bool isInTray(const TouchBarItem& item) const;

private:
    TouchBarClient();

    struct Root {
        std::shared_ptr<TouchBar> bar;
        std::shared_ptr<TouchBarItem> item;
        std::string trayIdentifier;
        std::int64_t placement { 0 };
        // The compact text of the tree the system holds.
        std::string sent;
        // The change count when `sent` was built; 0 when the system may hold something else.
        std::uint64_t sentAtChange { 0 };
    };
    void scheduleMirroring();
    std::string buildTree(Root& root);

    std::map<protocol::ViewId, Root> m_roots;
    // Recognizers that saw a touch begin, by the view touched, so later phases reach them.
    std::map<protocol::ViewId, std::vector<std::weak_ptr<GestureRecognizer>>> m_activeTouches;
    ObservationToken m_touchEvents;
    RunLoop* m_mirroringScheduledOn { nullptr };
};

} // namespace platform
