#pragma once

#include <cstddef>
#include <memory>

namespace vantory {

// The settings window's controller. At most one exists: it lives in the process-wide slot
// while its window is open. The window itself is still a stand-in that only counts how often
// it was brought to the front.
class SettingsWindowController {
public:
    // Opens the settings window, or brings it forward: makes the controller when there is
    // none, activates Vantory ignoring other applications, shows the window, and stores the
    // current build number under "VersionShown".
    static void show();

    // The live controller, or null.
    static std::shared_ptr<SettingsWindowController>& shared();

    void showWindow();
    bool isWindowShown() const { return m_windowShown; }
    // How often showWindow brought the window forward.
    std::size_t timesShown() const { return m_timesShown; }

    // The window closed: the slot lets the controller go.
    void windowWillClose();

private:
    bool m_windowShown { false };
    std::size_t m_timesShown { 0 };
};

} // namespace vantory
