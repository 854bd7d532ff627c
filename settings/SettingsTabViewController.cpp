/*
 * Turns a tab selection into a stored index: the base class handles the selection first, then the
 * item's position among the tab items goes into the settings tab preference, which the settings
 * window reads when it builds its tabs.
 */
#include "settings/SettingsTabViewController.h"

#include "platform/appkit/ClassRegistry.h"
#include "settings/Preferences.h"

#include <algorithm>

namespace vantory {

SettingsTabViewController::SettingsTabViewController()
{
    describeClass();
}

void SettingsTabViewController::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    platform::ClassBuilder<SettingsTabViewController>("SettingsTabViewController", "TabViewController").add();
}

void SettingsTabViewController::viewDidLoad()
{
    TabViewController::viewDidLoad();
    setTabStyle(platform::TabViewControllerTabStyle::unspecified);
    setTransitionOptions(platform::ViewControllerTransitionOptions::none);
}

void SettingsTabViewController::tabViewDidSelectTabViewItem(const std::shared_ptr<platform::TabViewItem>& item)
{
    TabViewController::tabViewDidSelectTabViewItem(item);
    if (!item)
        return;
    const auto& items = tabViewItems();
    auto found = std::find(items.begin(), items.end(), item);
    // An item that is not among the tabs stores nothing; the second of two tabs stores 1.
    if (found != items.end())
        settingsTabSetting().set(found - items.begin());
}

} // namespace vantory
