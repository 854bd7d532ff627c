#pragma once

#include "platform/appkit/Responder.h"
#include "platform/appkit/WindowDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;

// Owns a window, loaded from the interface file named windowNibName the first time the window
// is asked for, with the controller as the file's owner. It follows its window in the
// responder chain and is followed by the application.
//
// Held by shared pointer: loading hands the file a weak reference to its owner.
class WindowController : public Responder, public WindowDelegate, public std::enable_shared_from_this<WindowController> {
public:
    WindowController();
    explicit WindowController(std::shared_ptr<Window> window);
    ~WindowController() override;

    // The interface file of the window; empty for a controller given its window.
    virtual std::string windowNibName() const { return {}; }

    // Loads the window on first use: windowWillLoad, the file, windowDidLoad. A file that
    // cannot be loaded gives no window (loadError says why) and is not tried again.
    std::shared_ptr<Window> window();
    bool isWindowLoaded() const { return static_cast<bool>(m_window); }
    // The window when it is loaded; never loads it.
    const std::shared_ptr<Window>& loadedWindow() const { return m_window; }
    void setWindow(std::shared_ptr<Window> window);
    const std::optional<Error>& loadError() const { return m_loadError; }

    // showWindow: brings the window to the front as key, loading it first if needed.
    void showWindow(Object* sender);
    void close();

    Responder* nextResponder() const override;

protected:
    virtual void windowWillLoad() { }
    virtual void windowDidLoad() { }

private:
    void loadWindow();

    std::shared_ptr<Window> m_window;
    // What the file made besides what the outlets hold, kept for the controller's life.
    std::vector<std::shared_ptr<Object>> m_topLevelObjects;
    std::optional<Error> m_loadError;
    bool m_loadAttempted { false };
};

} // namespace platform
