#include "settings/SettingsWindowController.h"

#include "app/MainBundle.h"
#include "platform/appkit/Application.h"
#include "settings/Preferences.h"

namespace vantory {

std::shared_ptr<SettingsWindowController>& SettingsWindowController::shared()
{
    static std::shared_ptr<SettingsWindowController> controller;
    return controller;
}

void SettingsWindowController::show()
{
    auto& slot = shared();
    if (!slot)
        slot = std::make_shared<SettingsWindowController>();
    platform::Application::shared().activateIgnoringOtherApps(true);
    slot->showWindow();
    versionShownSetting().set(MainBundle::buildNumber());
}

void SettingsWindowController::showWindow()
{
    m_windowShown = true;
    ++m_timesShown;
}

void SettingsWindowController::windowWillClose()
{
    m_windowShown = false;
    shared().reset();
}

} // namespace vantory
