/*
 * Tracks the windows on screen and connects them with the system in both directions. Outward, it
 * sends a window's full tree when it is ordered front and later sends trees that differ from the
 * text last sent. Inward, it turns key, drag and click events into calls on the window or view
 * they name, ignoring those not on screen. The window list runs from back to front and owns its
 * windows, while the key window is a weak reference.
 */
#include "platform/appkit/WindowClient.h"

#include "base/NeverDestroyed.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/KeyEvent.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/PerConnection.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ViewProperties.h"
#include "protocol/WindowMessages.h"

#include <algorithm>

namespace platform {

namespace {

// Never destroyed, for the reason the Touch Bar client gives: views released while the process
// exits still mark trees dirty.
PerConnection<WindowClient>& clients()
{
    static base::NeverDestroyed<PerConnection<WindowClient>> slot;
    return *slot;
}

} // namespace

WindowClient& WindowClient::shared()
{
    return clients().get([] { return std::unique_ptr<WindowClient>(new WindowClient()); });
}

WindowClient::WindowClient()
{
    auto& connection = Connection::shared();
    // The handlers capture this and must not run once the client is gone. For keys and clicks, a
    // CurrentEvent local lives until handling ends, so it spans the code that the event sets off.
    m_events.push_back(connection.onEvent<protocol::WindowKeyDownEvent>([this](const protocol::WindowKeyDownEvent& event) {
        KeyEvent key;
        key.keyCode = static_cast<std::uint16_t>(event.keyCode);
        key.modifierFlags = event.modifierFlags;
        key.characters = event.characters;
        key.charactersIgnoringModifiers = event.charactersIgnoringModifiers;
        CurrentEvent current(event.modifierFlags);
        handleKeyDown(event.window, key);
    }));
    m_events.push_back(connection.onEvent<protocol::WindowDragEvent>([this](const protocol::WindowDragEvent& event) { handleDrag(event); }));
    m_events.push_back(connection.onEvent<protocol::WindowClickEvent>([this](const protocol::WindowClickEvent& event) {
        CurrentEvent current(event.modifierFlags);
        handleClick(event.view, event.x, event.y);
    }));
}

WindowClient::~WindowClient() = default;

void WindowClient::setNeedsMirroring()
{
    // Looks up the client without creating one. With no window on screen there is nothing to
    // update, since orderFront sends the complete tree anyway.
    auto* client = clients().existing();
    if (client && !client->m_windows.empty())
        client->scheduleMirroring();
}

void WindowClient::scheduleMirroring()
{
    // An extra run costs no request, because mirrorNow skips trees whose text is unchanged.
    clients().postOnce(*this, &WindowClient::m_mirroringScheduledOn, &WindowClient::mirrorNow);
}

void WindowClient::orderFront(const std::shared_ptr<Window>& window)
{
    if (!window)
        return;
    // Removing the window first moves it to the end, the front position, and keeps it in the list
    // once.
    std::erase(m_windows, window);
    m_windows.push_back(window);
    m_keyWindow = window;
    // The text is moved into m_sent only after the request succeeded. On failure the entry is
    // dropped, so mirrorNow sees a difference and sends the tree.
    protocol::OrderWindowFrontText request { { protocol::compactTreeText(window->presentedView()) } };
    // Without a system the window is still this process's key window; the system sees it on
    // the next change that reaches it.
    if (Connection::shared().request(request))
        m_sent[window->windowId()] = std::move(request.window.text);
    else
        m_sent.erase(window->windowId());
}

void WindowClient::orderOut(Window& window)
{
    // A window that is not on screen is left alone, and no request is made.
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& shown) { return shown.get() == &window; });
    if (found == m_windows.end())
        return;
    // Keep the window alive until this call is done with it.
    auto keepAlive = *found;
    m_windows.erase(found);
    m_sent.erase(window.windowId());
    (void)Connection::shared().request(protocol::OrderWindowOutRequest { window.windowId() });
    // Only the loss of the key window passes the role on. With A, B, C on screen and C key,
    // ordering C out makes B key; ordering A out leaves C key.
    if (m_keyWindow.lock().get() == &window) {
        m_keyWindow.reset();
        if (!m_windows.empty())
            m_keyWindow = m_windows.back();
    }
}

// Changes neither the order of the list nor anything on the system's side, and ignores a window
// that is not on screen.
void WindowClient::makeKey(Window& window)
{
    for (const auto& shown : m_windows) {
        if (shown.get() == &window)
            m_keyWindow = shown;
    }
}

std::shared_ptr<Window> WindowClient::keyWindow() const
{
    return m_keyWindow.lock();
}

// Finds windows on screen only, so events for one already ordered out come back as null and are
// dropped.
std::shared_ptr<Window> WindowClient::windowWithId(protocol::ViewId id) const
{
    for (const auto& window : m_windows) {
        if (window->windowId() == id)
            return window;
    }
    return nullptr;
}

void WindowClient::mirrorNow()
{
    // A copy, so the loop stays valid if the list changes while trees are built and sent.
    auto windows = m_windows;
    for (const auto& window : windows) {
        auto tree = protocol::compactTreeText(window->presentedView());
        // Creates an empty entry for a window with no text on record, which then differs from its
        // tree and gets sent.
        auto& sent = m_sent[window->windowId()];
        if (sent == tree)
            continue;
        // Copied before the tree is moved into the request. If the request fails the entry is
        // erased, so the next run tries again.
        sent = tree;
        if (!Connection::shared().request(protocol::UpdateWindowText { { std::move(tree) } }))
            m_sent.erase(window->windowId());
    }
}

void WindowClient::handleKeyDown(protocol::ViewId id, const KeyEvent& event)
{
    if (auto window = windowWithId(id))
        window->sendKeyEvent(event);
}

void WindowClient::handleDrag(const protocol::WindowDragEvent& drag)
{
    auto hit = View::viewWithId(drag.view);
    std::shared_ptr<TableView> table;
    // Climbs from the view under the pointer to the nearest table. Superviews are raw pointers, so
    // each step takes a shared pointer to hold the view.
    for (auto view = hit; view && !table; view = view->superview() ? view->superview()->weak_from_this().lock() : nullptr)
        table = std::dynamic_pointer_cast<TableView>(view);
    if (!table)
        return;
    const View* top = table.get();
    while (top->superview())
        top = top->superview();
    // Compares with content views alone, so a table inside a toolbar view takes no drags.
    bool shown = std::any_of(m_windows.begin(), m_windows.end(), [&](const auto& window) { return window->contentView().get() == top; });
    if (!shown)
        return;
    auto pasteboard = std::make_shared<Pasteboard>();
    pasteboard->writeURLs(drag.urls);
    DraggingInfo info { pasteboard };
    // The table is asked on the final event too, and the drop is performed only if it accepts this
    // row and position. Drop operation 0 means on the row; other values count as above it.
    auto operation = table->draggingUpdated(info, drag.row, drag.dropOperation == 0 ? TableViewDropOperation::on : TableViewDropOperation::above);
    if (drag.perform && operation != DragOperationNone)
        table->performDragOperation(info);
}

void WindowClient::handleClick(protocol::ViewId id, double x, double y)
{
    auto hit = View::viewWithId(id);
    if (!hit)
        return;
    // Runs from the clicked view up to its topmost superview. The shared pointers keep these views
    // alive while the handlers below close windows or change trees.
    std::vector<std::shared_ptr<View>> chain;
    for (auto view = hit; view; view = view->superview() ? view->superview()->weak_from_this().lock() : nullptr)
        chain.push_back(view);
    // Only views of a window on screen take clicks: the top of the chain is a content view or
    // a standard window button of one of them.
    const auto* top = chain.back().get();
    bool shown = std::any_of(m_windows.begin(), m_windows.end(), [&](const auto& window) {
        return window->contentView().get() == top || window->toolbarView().get() == top
            || window->standardWindowButton(WindowButton::closeButton).get() == top;
    });
    if (!shown)
        return;
    // Transient windows elsewhere close before the click takes effect.
    for (const auto& window : std::vector(m_windows)) {
        const auto& handler = window->outsideClickHandler();
        bool inside = window->contentView().get() == top || window->toolbarView().get() == top
            || window->standardWindowButton(WindowButton::closeButton).get() == top;
        if (handler && !inside) {
            // Copied before the call, since the handler may replace itself or release its window
            // while it runs.
            auto close = handler;
            close();
        }
    }
    // As a mouse-down does: the nearest view under the click that accepts first responder
    // becomes its window's first responder (a click on a row's text makes the table first).
    for (const auto& window : m_windows) {
        // A click on a toolbar view or the close button leaves the first responder as it was.
        if (window->contentView().get() != top)
            continue;
        auto accepting = std::find_if(chain.begin(), chain.end(), [](const auto& view) { return view->acceptsFirstResponder(); });
        if (accepting != chain.end())
            window->makeFirstResponder(accepting->get());
    }
    protocol::TouchInput click;
    click.view = id;
    click.phase = protocol::TouchInput::Phase::Ended;
    click.touchType = protocol::TouchInput::Type::Indirect;
    click.x = x;
    click.y = y;
    // Offered to the clicked view first, then to each superview until one acts on it. The hit
    // passed along stays the view that was clicked.
    for (const auto& view : chain) {
        if (view->performTap(*hit, click))
            break;
    }
}

} // namespace platform
