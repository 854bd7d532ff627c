#pragma once

#include "settings/keyequivalents/KeyEquivalentWindowController.h"

#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>

namespace platform {
class SegmentedControl;
class ShortcutRecorder;
class ShortcutValidator;
class View;
} // namespace platform

namespace vantory {

class AboutViewController;
class SettingsTabViewController;

// The settings window: two tabs (settings, about) switched with a segmented control in the
// toolbar. At most one exists: the controller lives in the process-wide slot while its window
// is open and is dropped when it closes. The window comes from the interface file "Settings".
class SettingsWindowController final : public KeyEquivalentWindowController {
public:
    enum class Tab : std::int64_t {
        settings = 0,
        about = 1,
    };

    // Opens the settings window, or brings it forward: makes the controller when there is
    // none, activates Vantory ignoring other applications, shows the window, and stores the
    // current build number under "VersionShown".
    static void show();
    // The live controller, or null.
    static std::shared_ptr<SettingsWindowController>& shared();

    SettingsWindowController();
    ~SettingsWindowController() override;

    std::string windowNibName() const override { return "Settings"; }

    // showOverrides: opens the overrides sheet on the settings window with the system's table;
    // confirming writes the rows back. Either way the cache of the table is refreshed after.
    void showOverrides(platform::Object* sender);
    // Who keeps a cache of the system's overrides map (the application delegate) sets this; it
    // gets the map read afresh after every overrides sheet, empty when the system has none.
    static std::function<void(const platform::PlistDictionary&)>& overridenAppsDidChange();

    // showHelp: opens the help page of the website.
    void showHelp(platform::Object* sender);
    // windowWillClose: hands the focus to the application that owns the menu bar and drops
    // the controller.
    void windowWillClose(const platform::Notification& notification) override;

    std::shared_ptr<platform::ShortcutRecorder> shortcutRecorder() const { return m_shortcutRecorder.lock(); }
    const std::shared_ptr<platform::ShortcutValidator>& shortcutValidator() const { return m_shortcutValidator; }
    std::shared_ptr<SettingsTabViewController> tabViewController() const { return m_tabViewController.lock(); }
    std::shared_ptr<platform::SegmentedControl> segmentedSwitch() const { return m_segmentedSwitch.lock(); }
    const std::shared_ptr<platform::View>& settingsView() const { return m_settingsView; }
    const std::shared_ptr<AboutViewController>& aboutController() const { return m_aboutController; }

    // How often show() brought this controller's window forward.
    std::size_t timesShown() const { return m_timesShown; }
    bool isWindowShown() const;

    static void describeClass();

protected:
    void windowWillLoad() override;
    void windowDidLoad() override;

private:
    void setUpTabs();

    std::weak_ptr<platform::ShortcutRecorder> m_shortcutRecorder;
    std::shared_ptr<platform::ShortcutValidator> m_shortcutValidator;
    std::weak_ptr<SettingsTabViewController> m_tabViewController;
    std::weak_ptr<platform::SegmentedControl> m_segmentedSwitch;
    std::shared_ptr<platform::View> m_settingsView;
    std::shared_ptr<AboutViewController> m_aboutController;
    std::size_t m_timesShown { 0 };
};

} // namespace vantory
