#include "app/model/PinnedApp.h"

#include "platform/appkit/Connection.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtilities.h"

namespace vantory {

PinnedApp::Resolved& PinnedApp::resolved() const
{
    // The count comes with the list of running applications, which an opening has just asked
    // for: taking it here costs no further question.
    auto installed = platform::Workspace::sharedWorkspace().installedApplicationsCount();
    auto connection = platform::Connection::shared().generation();
    if (!installed || installed != m_resolved.installed || connection != m_resolved.connection)
        m_resolved = Resolved { connection, installed, std::nullopt, nullptr };
    return m_resolved;
}

std::optional<std::string> PinnedApp::applicationURL() const
{
    if (!m_bundleIdentifier)
        return std::nullopt;
    auto& known = resolved();
    if (known.url)
        return *known.url;
    auto url = platform::Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(*m_bundleIdentifier);
    // Kept under the count taken before the question: had anything been installed in between,
    // the next count differs and the question is asked again.
    if (known.installed)
        known.url = url;
    return url;
}

std::shared_ptr<platform::Image> PinnedApp::icon() const
{
    auto url = applicationURL();
    if (!url)
        return nullptr;
    // applicationURL has just taken the count: what is kept is current.
    if (m_resolved.icon)
        return m_resolved.icon;
    auto icon = platform::Workspace::sharedWorkspace().iconForFile(*url);
    if (m_resolved.installed)
        m_resolved.icon = icon;
    return icon;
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
