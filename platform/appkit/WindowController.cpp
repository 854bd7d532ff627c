/*
 * Ties a window to its controller, loading it from an interface file on first request. The window
 * points back with a raw pointer, so setWindow and the destructor clear that link.
 */
#include "platform/appkit/WindowController.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"

namespace platform {

WindowController::WindowController() = default;

WindowController::WindowController(std::shared_ptr<Window> window)
{
    // Set even for a null window, so window() never tries a file.
    m_loadAttempted = true;
    setWindow(std::move(window));
}

WindowController::~WindowController()
{
    if (m_window && m_window->windowController() == this)
        m_window->setWindowController(nullptr);
}

void WindowController::setWindow(std::shared_ptr<Window> window)
{
    // Cleared only while it is still ours; another controller may have taken the window over.
    if (m_window && m_window->windowController() == this)
        m_window->setWindowController(nullptr);
    m_window = std::move(window);
    if (m_window)
        m_window->setWindowController(this);
}

std::shared_ptr<Window> WindowController::window()
{
    if (!m_window && !m_loadAttempted)
        loadWindow();
    return m_window;
}

void WindowController::loadWindow()
{
    // Set first, so a call to window() during loading does not start a second load.
    m_loadAttempted = true;
    auto name = windowNibName();
    if (name.empty())
        return;
    windowWillLoad();
    auto loaded = InterfaceFile::load(name, shared_from_this(), *Bundle::mainBundle());
    if (!loaded) {
        m_loadError = loaded.error();
        return;
    }
    m_topLevelObjects = std::move(loaded->topLevelObjects);
    // The load itself must have set m_window, through the owner passed in.
    if (!m_window) {
        m_loadError = Error::make("interface file " + name + " connects no window to its owner");
        return;
    }
    m_window->setWindowController(this);
    windowDidLoad();
}

void WindowController::showWindow(Object*)
{
    if (auto shown = window())
        shown->makeKeyAndOrderFront(nullptr);
}

void WindowController::close()
{
    // Uses m_window, not window(), so closing never loads.
    if (m_window)
        m_window->close();
}

Responder* WindowController::nextResponder() const
{
    if (auto* next = Responder::nextResponder())
        return next;
    return &ApplicationResponder::shared();
}

} // namespace platform
