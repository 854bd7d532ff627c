#pragma once

#include "platform/appkit/Geometry.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/ViewSchema.h"

#include <cstdint>
#include <memory>

namespace platform {

class View;
class ViewController;
class Window;

enum class PopoverBehavior : std::int64_t {
    applicationDefined = 0,
    transient = 1,
    semitransient = 2,
};

class Popover;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    // popoverDidClose: the popover has left the screen.
    virtual void popoverDidClose(Popover&) { }
};

// A small panel that points at a view. The system shows it as a window with the role
// "popover", the view it points at and the preferred edge; a transient one closes when the
// user clicks outside it.
class Popover : public Object, public std::enable_shared_from_this<Popover> {
public:
    Popover();
    ~Popover() override;

    const std::shared_ptr<ViewController>& contentViewController() const { return m_contentViewController; }
    void setContentViewController(std::shared_ptr<ViewController> controller) { m_contentViewController = std::move(controller); }
    // Weak, as every delegate.
    void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { m_delegate = std::move(delegate); }
    PopoverBehavior behavior() const { return m_behavior; }
    void setBehavior(PopoverBehavior behavior) { m_behavior = behavior; }

    // showRelativeToRect:ofView:preferredEdge: — an empty rectangle stands for the view's bounds.
    // The content view controller's view loads now.
    void showRelativeToRect(Rect rect, const std::shared_ptr<View>& view, RectEdge preferredEdge);
    bool isShown() const;
    // Takes it off the screen and tells the delegate; nothing when it is not shown.
    void close();

    const std::shared_ptr<Window>& window() const { return m_window; }
    RectEdge preferredEdge() const { return m_preferredEdge; }

private:
    std::shared_ptr<ViewController> m_contentViewController;
    std::weak_ptr<PopoverDelegate> m_delegate;
    PopoverBehavior m_behavior { PopoverBehavior::applicationDefined };
    RectEdge m_preferredEdge { RectEdge::maxY };
    std::shared_ptr<Window> m_window;
};

} // namespace platform
