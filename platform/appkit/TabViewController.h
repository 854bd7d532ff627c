#pragma once

#include "platform/appkit/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Raw values of the platform's tab styles.
enum class TabViewControllerTabStyle : std::int64_t {
    segmentedControlOnTop = 0,
    segmentedControlOnBottom = 1,
    toolbar = 2,
    unspecified = -1,
};

// Raw values of the view-controller transition options (a bit set; none is 0).
namespace ViewControllerTransitionOptions {
constexpr std::int64_t none = 0;
constexpr std::int64_t crossfade = 0x1;
} // namespace ViewControllerTransitionOptions

// One tab: the child view controller it shows and its label (the child's title).
class TabViewItem : public Object {
public:
    explicit TabViewItem(std::shared_ptr<ViewController> viewController);

    const std::shared_ptr<ViewController>& viewController() const { return m_viewController; }
    std::string label() const;

private:
    std::shared_ptr<ViewController> m_viewController;
};

// Shows one child view controller at a time in its view, one tab per child in the order the
// children were added. The first child added becomes the selected tab. Its keys
// "tabViewItems" (the labels, for a control's content binding) and "selectedTabViewItemIndex"
// can be observed and bound.
class TabViewController : public ViewController {
public:
    TabViewController();
    ~TabViewController() override;

    void addChildViewController(std::shared_ptr<ViewController> child);
    const std::vector<std::shared_ptr<TabViewItem>>& tabViewItems() const { return m_items; }

    // -1 when there is no tab.
    std::int64_t selectedTabViewItemIndex() const { return m_selectedIndex; }
    // An index out of range changes nothing.
    void setSelectedTabViewItemIndex(std::int64_t index);

    TabViewControllerTabStyle tabStyle() const { return m_tabStyle; }
    void setTabStyle(TabViewControllerTabStyle style) { m_tabStyle = style; }
    std::int64_t transitionOptions() const { return m_transitionOptions; }
    void setTransitionOptions(std::int64_t options) { m_transitionOptions = options; }

    // tabView:didSelectTabViewItem: after the selection changed; this base shows the tab's view
    // and tells the observers of "selectedTabViewItemIndex". Subclasses call it first.
    virtual void tabViewDidSelectTabViewItem(const std::shared_ptr<TabViewItem>& item);

private:
    std::vector<std::shared_ptr<TabViewItem>> m_items;
    std::int64_t m_selectedIndex { -1 };
    TabViewControllerTabStyle m_tabStyle { TabViewControllerTabStyle::segmentedControlOnTop };
    std::int64_t m_transitionOptions { ViewControllerTransitionOptions::crossfade };

    friend void describeAppKitClasses(class ClassRegistry&);
};

} // namespace platform
