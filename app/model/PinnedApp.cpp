#include "app/model/PinnedApp.h"

#include "platform/appkit/Image.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtilities.h"

namespace vantory {

std::optional<std::string> PinnedApp::applicationURL() const
{
    if (!m_bundleIdentifier)
        return std::nullopt;
    return platform::Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(*m_bundleIdentifier);
}

std::shared_ptr<platform::Image> PinnedApp::icon() const
{
    auto url = applicationURL();
    if (!url)
        return nullptr;
    return platform::Workspace::sharedWorkspace().iconForFile(*url);
}

std::optional<std::string> PinnedApp::localizedName() const
{
    if (auto url = applicationURL())
        return platform::FileManager::defaultManager().displayNameAtPath(*url);
    if (!m_bundleIdentifier)
        return std::nullopt;
    return platform::capitalized(platform::pathExtension(*m_bundleIdentifier));
}

void PinnedApp::activate()
{
    auto url = applicationURL();
    if (!url)
        return;
    // As for a running entry, a failed launch (the bundle moved or is damaged) is not the user's
    // concern here: the pin stays, and nothing else changed.
    (void)platform::Workspace::sharedWorkspace().launchApplicationAtURL(*url, 0, platform::WorkspaceLaunchConfiguration {});
}

} // namespace vantory
