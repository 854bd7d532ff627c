#pragma once

#include "app/AppList.h"
#include "app/WorkspaceObserver.h"
#include "app/model/AppItem.h"
#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/Scrubber.h"
#include "platform/appkit/TouchBar.h"
#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantory {

class ContextTouchBar;

// The application delegate and owner of the switcher: the workspace registrations and the
// activation times, the current entries, the switcher bar and its scrubber, the context bar
// and the cache of the system's presentation overrides. Everything runs on the main thread.
class AppDelegate final : public platform::ApplicationDelegate,
                          public platform::TouchBarDelegate,
                          public platform::ScrubberDataSource,
                          public platform::ScrubberFlowLayoutDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    // Bundle identifier to presentation-mode number.
    using Overrides = platform::PlistDictionary;

    static constexpr std::int64_t nonAppItems = 2;

    AppDelegate();

    // The application object's delegate, once it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    // ---- application delegate ----
    void applicationWillFinishLaunching(const platform::Notification&) override;
    void applicationDidFinishLaunching(const platform::Notification&) override;
    bool applicationShouldHandleReopenHasVisibleWindows(platform::Application&, bool hasVisibleWindows) override;
    void applicationWillTerminate(const platform::Notification&) override;
    void systemWillPowerOff();

    // Mirrors "ControlStrip" through its binding; setting it adds or removes the button.
    bool visibleInControlStrip() const { return m_visibleInControlStrip; }
    void setVisibleInControlStrip(bool visible);

    // ---- running-application tracking ----
    void applicationDidLaunch(const std::shared_ptr<platform::RunningApplication>& application);
    void applicationDidActivate(const std::shared_ptr<platform::RunningApplication>& application);
    void applicationDidTerminate();

    // ---- the app list and the switcher ----
    bool activatedBefore(const platform::RunningApplication& a, const platform::RunningApplication& b) const;
    void reloadAppList();
    void showAppList();
    void hideAppList(bool minimize);
    void toggleAppList();
    void yieldToOverriddenApp();
    void controlStripButtonTapped();

    // ---- touch bar, scrubber data source and delegate ----
    std::shared_ptr<platform::TouchBarItem> touchBarMakeItemForIdentifier(platform::TouchBar& touchBar, const std::string& identifier) override;
    std::int64_t numberOfItemsForScrubber(platform::Scrubber& scrubber) override;
    std::shared_ptr<platform::ScrubberItemView> scrubberViewForItemAtIndex(platform::Scrubber& scrubber, std::int64_t index) override;
    platform::Size scrubberLayoutSizeForItemAtIndex(platform::Scrubber& scrubber, platform::ScrubberFlowLayout& layout, std::int64_t index) override;
    void scrubberDidSelectItemAtIndex(platform::Scrubber& scrubber, std::int64_t index) override;

    // ---- state ----
    const std::shared_ptr<platform::TouchBar>& appListTouchBar() const { return m_appListTouchBar; }
    // Made on first use.
    const std::shared_ptr<platform::Scrubber>& scrubber();
    const std::shared_ptr<ContextTouchBar>& contextTouchBar();
    bool systemShuttingDown() const { return m_systemShuttingDown; }
    // Read from the system on first use, then kept until refreshOverridenApps.
    const Overrides& overridenApps();
    // Reads the system's overrides again and replaces the cache (after the user saved them).
    void refreshOverridenApps();
    const WorkspaceObserver& workspaceObserver() const { return m_workspaceObserver; }
    const ActivationTimes& activationTimes() const { return m_activationTimes; }
    const std::vector<std::shared_ptr<AppItem>>& runningApps() const { return m_runningApps; }

    static const std::string& appListIdentifier();

    static constexpr double closeDelaySeconds = 0.1;

private:
    void remindOfUpdateIfNeeded();
    void closeLater();
    void selectEntry(std::int64_t index);
    static Overrides systemOverrides();

    std::shared_ptr<platform::TouchBar> m_appListTouchBar;
    std::shared_ptr<platform::Scrubber> m_scrubber;
    std::shared_ptr<ContextTouchBar> m_contextTouchBar;
    bool m_visibleInControlStrip { false };
    bool m_systemShuttingDown { false };
    std::optional<Overrides> m_overridenApps;
    WorkspaceObserver m_workspaceObserver;
    ActivationTimes m_activationTimes;
    std::vector<std::shared_ptr<AppItem>> m_runningApps;

    platform::ObservationToken m_controlStripBinding;
};

} // namespace vantory
