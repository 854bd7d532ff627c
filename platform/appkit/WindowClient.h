#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <vector>

namespace platform {

class Window;
struct KeyEvent;

} // namespace platform

namespace protocol {
struct WindowDragEvent;
}

namespace platform {

// This process's side of the system's window server: the windows on screen in front-to-back
// order, which of them is key, their trees mirrored to the system, and the key presses and
// clicks the system routes back. Mirroring is coalesced like the Touch Bar's: a change marks
// the trees dirty and a later turn of the main run loop sends those that differ.
class WindowClient {
public:
    // The client of the current shared connection, made afresh when it is replaced.
    static WindowClient& shared();
    ~WindowClient();
    WindowClient(const WindowClient&) = delete;
    WindowClient& operator=(const WindowClient&) = delete;
    static void setNeedsMirroring();

    // Brings the window to the front and makes it key; the client holds it while it is shown.
    void orderFront(const std::shared_ptr<Window>& window);
    void orderOut(Window& window);
    // The window becomes key when it is on screen.
    void makeKey(Window& window);

    std::shared_ptr<Window> keyWindow() const;
    // Windows on screen, the frontmost last.
    const std::vector<std::shared_ptr<Window>>& orderedWindows() const { return m_windows; }
    std::shared_ptr<Window> windowWithId(protocol::ViewId id) const;

    void mirrorNow();
    // What the system routes back; unknown windows and views are ignored (they may have gone).
    void handleKeyDown(protocol::ViewId window, const KeyEvent& event);
    void handleClick(protocol::ViewId view, double x, double y);
    // A drag over a table view (or a view inside one) of a window on screen.
    void handleDrag(const protocol::WindowDragEvent& drag);

private:
    WindowClient();
    void scheduleMirroring();

    std::vector<std::shared_ptr<Window>> m_windows;
    std::weak_ptr<Window> m_keyWindow;
    // The compact text of each window's tree as the system holds it.
    std::map<protocol::ViewId, std::string> m_sent;
    std::vector<ObservationToken> m_events;
    RunLoop* m_mirroringScheduledOn { nullptr };
};

} // namespace platform
