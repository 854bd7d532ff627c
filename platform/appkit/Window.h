#pragma once

#include "platform/appkit/Geometry.h"
#include "platform/appkit/Responder.h"
#include "protocol/ViewProperties.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Button;
class View;
class ViewController;
class WindowController;

// Raw values of the platform's toolbar styles.
enum class WindowToolbarStyle : std::int64_t {
    automatic = 0,
    expanded = 1,
    preference = 2,
    unified = 3,
    unifiedCompact = 4,
};

enum class WindowButton : std::int64_t {
    closeButton = 0,
    miniaturizeButton = 1,
    zoomButton = 2,
};

// What ended a sheet; buttons of sheets end them with these or with their own codes.
using ModalResponseCode = std::int64_t;
constexpr ModalResponseCode ModalResponseOK = 1;
constexpr ModalResponseCode ModalResponseCancel = 0;

// A window of this process, mirrored to the system's window server while it is on screen
// (WindowClient). It owns its content view and its standard close button; a content view
// controller, when set, gives the content view. Sheets are windows attached to a parent.
//
// Made with make(): closing keeps the window alive until it has left the screen, even when
// the delegate's windowWillClose releases whoever held it.
class Window : public Responder, public std::enable_shared_from_this<Window> {
public:
    static std::shared_ptr<Window> make();
    ~Window() override;

    protocol::ViewId windowId() const { return m_id; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);

    // A closable window has a standard close button; one that is not has none.
    bool isClosable() const { return static_cast<bool>(m_closeButton); }
    void setClosable(bool closable);
    // standardWindowButton: the close button of a closable window; nothing for the others.
    std::shared_ptr<Button> standardWindowButton(WindowButton kind) const;

    WindowToolbarStyle toolbarStyle() const { return m_toolbarStyle; }
    void setToolbarStyle(WindowToolbarStyle style);

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);

    // The views of the window's toolbar, above the content (a tab switch, for instance).
    const std::shared_ptr<View>& toolbarView() const { return m_toolbarView; }
    void setToolbarView(std::shared_ptr<View> view);

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    void setContentView(std::shared_ptr<View> view);
    // Setting one makes its view the content view.
    const std::shared_ptr<ViewController>& contentViewController() const { return m_contentViewController; }
    void setContentViewController(std::shared_ptr<ViewController> controller);

    // Weak: the delegate (usually the window controller) owns the window, not the other way.
    std::shared_ptr<Object> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<Object> delegate) { m_delegate = std::move(delegate); }

    // Set by the window controller that owns the window; it follows the window in the chain.
    WindowController* windowController() const { return m_windowController; }
    void setWindowController(WindowController* controller) { m_windowController = controller; }
    Responder* nextResponder() const override;

    // The responder that key presses and actions without a target reach first: the window
    // itself, unless a view of its own was made first responder and is still in the window.
    Responder* firstResponder();
    // makeFirstResponder: only the window (or nothing, which gives the role back to the window)
    // or a view inside its content can be first responder; false for anything else.
    bool makeFirstResponder(Responder* responder);
    // initialFirstResponder: the view made first responder when the window is first put on
    // screen with none chosen yet. Without one the window takes the first view of its content,
    // depth-first in the order the views were added, that accepts first responder.
    std::shared_ptr<View> initialFirstResponder() const { return m_initialFirstResponder.lock(); }
    void setInitialFirstResponder(std::weak_ptr<View> view) { m_initialFirstResponder = std::move(view); }

    // ---- on screen ----
    bool isVisible() const { return m_visible; }
    bool isKeyWindow() const;
    // Puts the window in front of the others and makes it key.
    void makeKeyAndOrderFront(Object* sender);
    // Off the screen, without closing: the delegate is not told.
    void orderOut(Object* sender);
    // The delegate hears windowWillClose, then the window leaves the screen with its sheets.
    void close();
    // What the close button does ("performClose:"): closes a closable window.
    void performClose(Object* sender);
    // "cancelOperation:" reaching the window: the button that answers Escape is clicked, as
    // if Escape had been pressed. A window without such a button declines the action, which
    // goes on to its controller.
    void cancelOperation(Object* sender);
    bool respondsToSelector(std::string_view selector) const override;

    // ---- sheets ----
    // beginSheet:completionHandler: attaches `sheet` to this window and shows it as key; the
    // handler runs once, when the sheet ends. A window holds one sheet at a time: a second one
    // is refused (false) while the first is attached.
    bool beginSheet(const std::shared_ptr<Window>& sheet, std::function<void(ModalResponseCode)> completionHandler);
    // endSheet:returnCode: detaches the sheet, takes it off the screen and runs its handler.
    // A window that is not this window's sheet is left alone.
    void endSheet(Window& sheet, ModalResponseCode returnCode);
    Window* sheetParent() const { return m_sheetParent; }
    const std::shared_ptr<Window>& attachedSheet() const { return m_attachedSheet; }

    // What the window is besides a window, for the system: "popover", with its properties
    // (the view it points at, the edge). Empty for a plain window or sheet.
    void setRole(std::string role, nlohmann::json properties);
    // Called when a click lands outside this window (a transient popover closes then).
    void setOutsideClickHandler(std::function<void()> handler) { m_outsideClickHandler = std::move(handler); }
    const std::function<void()>& outsideClickHandler() const { return m_outsideClickHandler; }

    // ---- events ----
    // A key press in this window: first as a key equivalent of one of its buttons (the standard
    // close button included), then as keyDown to the first responder and up the chain.
    void sendKeyEvent(const KeyEvent& event);
    bool performKeyEquivalent(const KeyEvent& event) override;

    // The window and its views as the window server mirrors them.
    protocol::PresentedView presentedView() const;
    protocol::ViewNode viewNode() const;

private:
    Window();
    void setNeedsMirroring() const;
    std::shared_ptr<Button> escapeButton() const;
    bool holdsInContent(const View& view) const;
    void chooseInitialFirstResponder();

    protocol::ViewId m_id;
    std::string m_title;
    WindowToolbarStyle m_toolbarStyle { WindowToolbarStyle::automatic };
    Size m_contentSize { 480, 270 };
    std::shared_ptr<Button> m_closeButton;
    std::shared_ptr<View> m_toolbarView;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<ViewController> m_contentViewController;
    std::weak_ptr<Object> m_delegate;
    WindowController* m_windowController { nullptr };
    // Weak: a view that leaves the window hands the role back to the window.
    std::weak_ptr<View> m_firstResponder;
    std::weak_ptr<View> m_initialFirstResponder;
    bool m_hasBeenOnScreen { false };
    bool m_visible { false };
    bool m_closing { false };
    Window* m_sheetParent { nullptr };
    std::shared_ptr<Window> m_attachedSheet;
    std::function<void(ModalResponseCode)> m_sheetCompletion;
    std::string m_role;
    nlohmann::json m_roleProperties;
    std::function<void()> m_outsideClickHandler;
};

} // namespace platform
