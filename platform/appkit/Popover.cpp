#include "platform/appkit/Popover.h"

#include "platform/appkit/View.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"

namespace platform {

Popover::Popover() = default;

Popover::~Popover()
{
    if (m_window) {
        // Destruction hides the window without telling the delegate.
        m_window->setOutsideClickHandler(nullptr);
        m_window->orderOut(nullptr);
    }
}

void Popover::showRelativeToRect(Rect rect, const std::shared_ptr<View>& view, RectEdge preferredEdge)
{
    if (!view || isShown())
        return;
    m_preferredEdge = preferredEdge;
    m_window = Window::make();
    m_window->setClosable(false);
    if (m_contentViewController)
        m_window->setContentView(m_contentViewController->view());
    nlohmann::json properties { { ViewProperty::relativeToView, view->viewId() }, { ViewProperty::preferredEdge, static_cast<std::int64_t>(preferredEdge) },
        { ViewProperty::behavior, static_cast<std::int64_t>(m_behavior) } };
    if (rect.size.width > 0 || rect.size.height > 0)
        properties[ViewProperty::relativeToRect] = { rect.origin.x, rect.origin.y, rect.size.width, rect.size.height };
    m_window->setRole("popover", std::move(properties));
    if (m_behavior == PopoverBehavior::transient) {
        std::weak_ptr<Popover> weakSelf = weak_from_this();
        m_window->setOutsideClickHandler([weakSelf] {
            if (auto popover = weakSelf.lock())
                popover->close();
        });
    }
    m_window->makeKeyAndOrderFront(nullptr);
}

bool Popover::isShown() const
{
    return m_window && m_window->isVisible();
}

void Popover::close()
{
    if (!isShown())
        return;
    // The delegate may release this popover.
    auto keepAlive = weak_from_this().lock();
    // m_window is emptied before the delegate runs, so a nested close returns early and the
    // delegate can show the popover again.
    auto window = std::exchange(m_window, nullptr);
    window->setOutsideClickHandler(nullptr);
    window->orderOut(nullptr);
    if (auto delegate = m_delegate.lock())
        delegate->popoverDidClose(*this);
}

} // namespace platform
