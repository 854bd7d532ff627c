/*
 * Keeps a window's state and views, routes keys and sheets, and turns the whole into the tree that
 * WindowClient sends to the system. Setters of what the system shows store the value and mark the
 * trees dirty; presentedView later reads it all in one go. Showing and hiding go through
 * WindowClient, which holds the windows on screen. The toolbar and content views point back here
 * by raw pointer as their next responder, so that link is cleared when they are replaced or the
 * window dies. Handlers run from here may drop the last owner, hence the keepAlive locals.
 */
#include "platform/appkit/Window.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/View.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/WindowClient.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"
#include "protocol/Codec.h"
#include "protocol/ViewProperties.h"

#include <utility>
#include <vector>

namespace platform {

namespace {

// The flags that count in a comparison. Others in the event are masked off, so Command with Caps
// Lock on still matches a button that asks for Command alone.
constexpr std::uint64_t keyEquivalentModifiers = EventModifierFlags::Shift | EventModifierFlags::Control
    | EventModifierFlags::Option | EventModifierFlags::Command;

// The modifiers must match exactly: Shift+Command does not trigger a button whose mask is Command.
// The text is compared as it stands, case included.
bool matchesKeyEquivalent(const Button& button, const KeyEvent& event)
{
    // Without the empty check, a button with no key equivalent would match an event that carries
    // no characters.
    if (button.keyEquivalent().empty() || !button.isEnabled() || button.isHidden())
        return false;
    const auto& typed = event.charactersIgnoringModifiers.empty() ? event.characters : event.charactersIgnoringModifiers;
    return typed == button.keyEquivalent() && (event.modifierFlags & keyEquivalentModifiers) == button.keyEquivalentModifierMask();
}

// Depth-first, in the order the views were added; hidden subtrees take no key equivalents.
std::shared_ptr<Button> findKeyEquivalent(const std::shared_ptr<View>& view, const KeyEvent& event, int depth = 0)
{
    // The view passed in has depth 0, so levels 0 to 64 are searched and anything deeper is
    // ignored, which bounds the recursion.
    if (!view || view->isHidden() || depth > 64)
        return nullptr;
    // A button is tested before its own subviews, and the first match ends the search, so of two
    // buttons with the same key the earlier one wins.
    if (auto button = std::dynamic_pointer_cast<Button>(view); button && matchesKeyEquivalent(*button, event))
        return button;
    for (const auto& subview : view->subviews()) {
        if (auto found = findKeyEquivalent(subview, event, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

// The constructor is private, which std::make_shared cannot reach. Shared ownership is required:
// showing, closing and key handling call shared_from_this.
std::shared_ptr<Window> Window::make()
{
    return std::shared_ptr<Window>(new Window());
}

// The setters used here store a plain this pointer; shared_from_this would throw, as no shared
// pointer owns the window yet.
Window::Window()
    : m_id(makeViewId())
{
    setClosable(true);
    setContentView(std::make_shared<View>());
}

Window::~Window()
{
    // The button is shared with callers of standardWindowButton and may outlive the window, while
    // its action captures this.
    if (m_closeButton)
        m_closeButton->setAction(nullptr);
    if (m_contentView)
        m_contentView->setNextResponder(nullptr);
    if (m_toolbarView)
        m_toolbarView->setNextResponder(nullptr);
}

void Window::setNeedsMirroring() const
{
    WindowClient::setNeedsMirroring();
}

void Window::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsMirroring();
}

void Window::setClosable(bool closable)
{
    // Closability is the presence of the button, so an equal value returns early and keeps the
    // existing button, along with anything set on it.
    if (closable == isClosable())
        return;
    if (!closable) {
        // Cleared before the reset because another holder may keep the button and click it later.
        m_closeButton->setAction(nullptr);
        m_closeButton.reset();
    } else {
        m_closeButton = std::make_shared<Button>();
        m_closeButton->setAccessibilityTitle("close");
        m_closeButton->setNextResponder(this);
        // The button goes with the window (its action is cleared in the destructor).
        m_closeButton->setAction([this](Button&) { performClose(m_closeButton.get()); });
    }
    setNeedsMirroring();
}

std::shared_ptr<Button> Window::standardWindowButton(WindowButton kind) const
{
    return kind == WindowButton::closeButton ? m_closeButton : nullptr;
}

void Window::setToolbarStyle(WindowToolbarStyle style)
{
    m_toolbarStyle = style;
    setNeedsMirroring();
}

void Window::setContentSize(Size size)
{
    m_contentSize = size;
    setNeedsMirroring();
}

void Window::setContentView(std::shared_ptr<View> view)
{
    // Setting the same view again changes nothing and does not mark the trees dirty.
    if (m_contentView == view)
        return;
    if (m_contentView)
        m_contentView->setNextResponder(nullptr);
    m_contentView = std::move(view);
    if (m_contentView) {
        // A view prefers its superview as next responder and holdsInContent climbs superviews, so
        // a content view left inside another view would be reached by neither route.
        m_contentView->removeFromSuperview();
        m_contentView->setNextResponder(this);
    }
    setNeedsMirroring();
}

void Window::setToolbarView(std::shared_ptr<View> view)
{
    if (m_toolbarView)
        m_toolbarView->setNextResponder(nullptr);
    m_toolbarView = std::move(view);
    if (m_toolbarView) {
        m_toolbarView->removeFromSuperview();
        m_toolbarView->setNextResponder(this);
    }
    setNeedsMirroring();
}

// Asking for view() loads it if needed. A null controller is stored but leaves the current content
// view in place.
void Window::setContentViewController(std::shared_ptr<ViewController> controller)
{
    m_contentViewController = std::move(controller);
    if (m_contentViewController)
        setContentView(m_contentViewController->view());
}

Responder* Window::nextResponder() const
{
    if (m_windowController)
        return m_windowController;
    return &ApplicationResponder::shared();
}

// Climbs to the topmost view and compares it with the content view. Toolbar views and the close
// button therefore do not count as content and cannot become first responder.
bool Window::holdsInContent(const View& view) const
{
    const View* top = &view;
    while (top->superview())
        top = top->superview();
    return m_contentView && top == m_contentView.get();
}

// The stored reference is not reset when its view is outside the content, so a view that is put
// back answers again.
Responder* Window::firstResponder()
{
    auto view = m_firstResponder.lock();
    // A view taken out of the window (a row reloaded, another content view) no longer answers.
    if (!view || !holdsInContent(*view))
        return this;
    return view.get();
}

bool Window::makeFirstResponder(Responder* responder)
{
    if (!responder || responder == this) {
        m_firstResponder.reset();
        return true;
    }
    // A view that no shared pointer owns is refused, since the weak reference stored below would
    // be empty from the start.
    auto* view = dynamic_cast<View*>(responder);
    if (!view || !holdsInContent(*view) || view->weak_from_this().expired())
        return false;
    m_firstResponder = view->weak_from_this();
    return true;
}

void Window::chooseInitialFirstResponder()
{
    // A view chosen earlier, and still in the content, is kept.
    if (firstResponder() != this)
        return;
    // An initial view outside the content is refused by makeFirstResponder, and the search below
    // then decides.
    if (auto initial = initialFirstResponder(); initial && makeFirstResponder(initial.get()))
        return;
    // Depth-first in the order the views were added, skipping hidden subtrees.
    std::vector<View*> pending;
    if (m_contentView)
        pending.push_back(m_contentView.get());
    while (!pending.empty()) {
        auto* view = pending.back();
        pending.pop_back();
        if (view->isHidden())
            continue;
        if (view->acceptsFirstResponder()) {
            makeFirstResponder(view);
            return;
        }
        const auto& subviews = view->subviews();
        // Pushed in reverse because the stack is popped from its end: for subviews A, B, C it
        // pushes C, B, A and visits A first.
        for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview)
            pending.push_back(subview->get());
    }
}

bool Window::isKeyWindow() const
{
    auto key = WindowClient::shared().keyWindow();
    return key.get() == this;
}

void Window::makeKeyAndOrderFront(Object*)
{
    // The choice is made on the first showing only; a window ordered out and shown again keeps its
    // first responder.
    if (!std::exchange(m_hasBeenOnScreen, true))
        chooseInitialFirstResponder();
    m_visible = true;
    WindowClient::shared().orderFront(shared_from_this());
}

void Window::orderOut(Object*)
{
    // The sheet leaves the screen but stays attached, and its completion handler does not run
    // here; that is endSheet's work.
    if (m_attachedSheet)
        m_attachedSheet->orderOut(nullptr);
    m_visible = false;
    WindowClient::shared().orderOut(*this);
}

// Does not ask whether the window is closable; performClose does. The flag makes a nested call,
// say from windowWillClose, return at once.
void Window::close()
{
    if (m_closing)
        return;
    m_closing = true;
    auto keepAlive = shared_from_this();
    // The sheet's handler runs with the cancel code before the delegate hears of the closing,
    // while this window is still on screen.
    if (m_attachedSheet)
        endSheet(*m_attachedSheet, ModalResponseCancel);
    // Held until the window is off the screen: the delegate may drop the last other reference
    // to itself while it hears of the closing.
    auto delegateObject = m_delegate.lock();
    if (auto* delegate = dynamic_cast<WindowDelegate*>(delegateObject.get()))
        delegate->windowWillClose(Notification { WindowDelegate::willCloseNotification, this, {} });
    orderOut(nullptr);
    m_closing = false;
}

void Window::performClose(Object*)
{
    if (isClosable())
        close();
}

// Builds an Escape press and looks for its taker in the same order as performKeyEquivalent: close
// button, toolbar, content. Matching reads the characters, not the key code.
std::shared_ptr<Button> Window::escapeButton() const
{
    KeyEvent escape;
    escape.keyCode = raw(KeyCode::escape);
    escape.characters = "\x1b";
    escape.charactersIgnoringModifiers = "\x1b";
    if (m_closeButton && matchesKeyEquivalent(*m_closeButton, escape))
        return m_closeButton;
    if (auto button = findKeyEquivalent(m_toolbarView, escape))
        return button;
    return findKeyEquivalent(m_contentView, escape);
}

void Window::cancelOperation(Object*)
{
    // The click may close the window and release its last owner.
    auto keepAlive = shared_from_this();
    if (auto button = escapeButton())
        button->performClick();
}

bool Window::respondsToSelector(std::string_view selector) const
{
    // Worked out on each call, so the answer follows buttons being hidden, disabled or removed.
    if (selector == "cancelOperation:")
        return static_cast<bool>(escapeButton());
    return Responder::respondsToSelector(selector);
}

bool Window::beginSheet(const std::shared_ptr<Window>& sheet, std::function<void(ModalResponseCode)> completionHandler)
{
    // Also refuses a sheet that already has a parent. On refusal the completion handler is dropped
    // without being run.
    if (!sheet || sheet.get() == this || m_attachedSheet || sheet->m_sheetParent)
        return false;
    m_attachedSheet = sheet;
    m_sheetCompletion = std::move(completionHandler);
    // Set before the sheet is shown, so the first tree sent for it already names its parent.
    sheet->m_sheetParent = this;
    sheet->makeKeyAndOrderFront(nullptr);
    return true;
}

void Window::endSheet(Window& sheet, ModalResponseCode returnCode)
{
    if (m_attachedSheet.get() != &sheet)
        return;
    // Both members are emptied before the handler runs, so the handler can begin another sheet on
    // this window. The local keeps the ended sheet alive meanwhile.
    auto keepAlive = std::exchange(m_attachedSheet, nullptr);
    auto completion = std::exchange(m_sheetCompletion, nullptr);
    sheet.m_sheetParent = nullptr;
    sheet.orderOut(nullptr);
    // Ordering the sheet out makes the frontmost remaining window key, which may be a different
    // one, so a visible parent takes the role back explicitly.
    if (m_visible)
        WindowClient::shared().makeKey(*this);
    // Last, because the handler may release this window; no member is touched after it.
    if (completion)
        completion(returnCode);
}

bool Window::performKeyEquivalent(const KeyEvent& event)
{
    // The first responder first: a control that is taking keys (a shortcut being recorded).
    if (auto* first = firstResponder(); first != this && first->performKeyEquivalent(event))
        return true;
    auto button = (m_closeButton && matchesKeyEquivalent(*m_closeButton, event)) ? m_closeButton : findKeyEquivalent(m_toolbarView, event);
    if (!button)
        button = findKeyEquivalent(m_contentView, event);
    if (!button)
        return false;
    button->performClick();
    return true;
}

void Window::sendKeyEvent(const KeyEvent& event)
{
    auto keepAlive = shared_from_this();
    if (performKeyEquivalent(event))
        return;
    firstResponder()->keyDown(event);
}

void Window::setRole(std::string role, nlohmann::json properties)
{
    m_role = std::move(role);
    m_roleProperties = std::move(properties);
    setNeedsMirroring();
}

// Children go in a fixed order: close button, toolbar, content. The first two carry an extra
// property that tells them from the content.
protocol::PresentedView Window::presentedView() const
{
    protocol::PresentedView node;
    node.id = m_id;
    node.kind = ViewKind::window;
    node.properties.set(ViewProperty::title, m_title);
    node.properties.write(ViewProperty::contentSize, [&](protocol::JsonWriter& json) {
        json.beginObject().member(ViewField::height, m_contentSize.height).member(ViewField::width, m_contentSize.width).endObject();
    });
    node.properties.set(ViewProperty::toolbarStyle, static_cast<std::int64_t>(m_toolbarStyle));
    node.properties.set(ViewProperty::closable, isClosable());
    // Written as null for a window that is not a sheet, so the property is present in either case.
    if (m_sheetParent)
        node.properties.set(ViewProperty::sheetParent, m_sheetParent->windowId());
    else
        node.properties.setNull(ViewProperty::sheetParent);
    if (!m_role.empty()) {
        node.properties.set(ViewProperty::role, m_role);
        // Role properties are written beside the window's own, one per key and already as JSON
        // text; a value that is not an object is left out.
        if (m_roleProperties.is_object()) {
            for (const auto& [key, value] : m_roleProperties.items())
                node.properties.setText(key, protocol::detail::jsonText(value));
        }
    }
    if (m_closeButton) {
        auto button = m_closeButton->presentedView();
        button.properties.set(ViewProperty::standardWindowButton, "close");
        node.children.push_back(std::move(button));
    }
    if (m_toolbarView) {
        auto toolbar = m_toolbarView->presentedView();
        toolbar.properties.set(ViewProperty::windowToolbar, true);
        node.children.push_back(std::move(toolbar));
    }
    if (m_contentView)
        node.children.push_back(m_contentView->presentedView());
    return node;
}

protocol::ViewNode Window::viewNode() const
{
    return protocol::toViewNode(presentedView());
}

} // namespace platform
