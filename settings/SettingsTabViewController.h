#pragma once

#include "platform/appkit/TabViewController.h"

namespace vantory {

// The settings window's tabs. It draws no tab control of its own (the window's segmented
// switch is the only one), switches without animation, and remembers the selected tab under
// "SettingsTab".
class SettingsTabViewController final : public platform::TabViewController {
public:
    SettingsTabViewController();

    void tabViewDidSelectTabViewItem(const std::shared_ptr<platform::TabViewItem>& item) override;

    static void describeClass();

protected:
    void viewDidLoad() override;
};

} // namespace vantory
