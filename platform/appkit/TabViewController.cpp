/*
 * Keeps one item per child and the index of the selected one, and swaps that child's view into the
 * container. Selection goes through the index setter, which stores the index and then calls the
 * virtual hook that replaces the views and notifies observers.
 */
#include "platform/appkit/TabViewController.h"

#include "platform/appkit/View.h"

namespace platform {

TabViewItem::TabViewItem(std::shared_ptr<ViewController> viewController)
    : m_viewController(std::move(viewController)) { }

std::string TabViewItem::label() const
{
    return m_viewController ? m_viewController->title() : std::string();
}

TabViewController::TabViewController() = default;

TabViewController::~TabViewController() = default;

void TabViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    if (!child)
        return;
    m_items.push_back(std::make_shared<TabViewItem>(std::move(child)));
    didChangeValueForKey("tabViewItems");
    // The index is negative only until the first child is in, and selecting comes after the push
    // because the setter refuses an index without an item.
    if (m_selectedIndex < 0)
        setSelectedTabViewItemIndex(0);
}

void TabViewController::setSelectedTabViewItemIndex(std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_items.size()) || index == m_selectedIndex)
        return;
    // Stored before the hook runs, so that overrides and observers already read the new index.
    m_selectedIndex = index;
    tabViewDidSelectTabViewItem(m_items[static_cast<std::size_t>(index)]);
}

void TabViewController::tabViewDidSelectTabViewItem(const std::shared_ptr<TabViewItem>& item)
{
    const auto& container = view();
    if (container) {
        auto shown = container->subviews();
        for (const auto& subview : shown)
            subview->removeFromSuperview();
        if (item && item->viewController())
            container->addSubview(item->viewController()->view());
    }
    didChangeValueForKey("selectedTabViewItemIndex");
}

} // namespace platform
