#include "app/model/RunningApplicationItem.h"

#include "platform/appkit/Image.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"
#include "settings/Preferences.h"

#include <cstdint>
#include <limits>

namespace vantory {

RunningApplicationItem::RunningApplicationItem(std::shared_ptr<platform::RunningApplication> application)
    : m_application(std::move(application))
{
}

std::optional<std::string> RunningApplicationItem::bundleIdentifier() const
{
    return m_application->bundleIdentifier();
}

std::shared_ptr<platform::Image> RunningApplicationItem::icon() const
{
    return m_application->icon();
}

bool RunningApplicationItem::isTerminated() const
{
    return m_application->isTerminated();
}

std::optional<std::string> RunningApplicationItem::localizedName() const
{
    return m_application->localizedName();
}

void RunningApplicationItem::activate()
{
    if (const auto& location = m_application->bundleURL()) {
        // A failed launch (the bundle moved or is damaged) is not the user's concern here.
        (void)platform::Workspace::sharedWorkspace().launchApplicationAtURL(*location, 0, platform::WorkspaceLaunchConfiguration {});
    }
    (void)m_application->activateWithOptions(platform::ApplicationActivationOptions::ActivateAllWindows
        | platform::ApplicationActivationOptions::ActivateIgnoringOtherApps);
    // A count set from outside to the largest integer stays there rather than wrapping round.
    appSwitchCountSetting().modify([](std::int64_t& count) {
        if (count < std::numeric_limits<std::int64_t>::max())
            ++count;
    });
}

} // namespace vantory
