#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "base/Result.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The windows of every process, front to back, as their processes mirror them with the
// window.* messages (protocol/WindowMessages.h). The last window ordered front is the key
// window; key presses go to its process, clicks to the process that owns the clicked view.
// When a process ends its windows go.
class WindowServer final : public Service {
public:
    struct Window {
        ProcessId process { 0 };
        protocol::ViewNode tree;

        protocol::ViewId id() const { return tree.id; }
        std::string title() const;
        // The id of the window this sheet is attached to, for a sheet.
        std::optional<protocol::ViewId> sheetParent() const;
    };

    explicit WindowServer(System& system);
    // The system's window server, added on first use.
    static WindowServer& install(System& system);

    // On screen, the frontmost last.
    const std::vector<Window>& windows() const { return m_windows; }
    std::optional<Window> keyWindow() const;
    std::optional<Window> window(ProcessId process, protocol::ViewId id) const;
    // The windows for a state report, front last: each with its process, id, title, whether
    // it is key, the window it is a sheet of, its role (a popover) and its view tree.
    nlohmann::json stateReport() const;

    // ---- input ----
    // A key press in the key window; the characters follow from the key code for the keys the
    // system knows (letters, Escape, Return, Delete), shifted with Shift. False without a key
    // window.
    bool pressKey(std::uint32_t keyCode, std::uint64_t modifierFlags);
    // A click on a view of a window on screen; refused for a view no shown window holds.
    base::Result<void> click(ProcessId process, protocol::ViewId view, double x = 0, double y = 0);
    // A drag of file locations over a view of a window on screen, or the drop when `perform`.
    base::Result<void> drag(ProcessId process, protocol::ViewId view, std::vector<std::string> urls, std::int64_t row,
        std::int64_t dropOperation, bool perform);
    // The view of a shown window of `process` with this id, or nullptr.
    const protocol::ViewNode* shownView(ProcessId process, protocol::ViewId view) const;

    void processDidEnd(ProcessId pid) override;

private:
    base::Result<void> orderFront(ProcessId caller, protocol::ViewNode tree);
    base::Result<void> update(ProcessId caller, protocol::ViewNode tree);

    System& m_system;
    std::vector<Window> m_windows;
};

} // namespace desktop
