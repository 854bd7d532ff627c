#include "platform/appkit/RunningApplication.h"

#include "platform/appkit/Connection.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Workspace.h"

namespace platform {

using namespace protocol;

std::vector<std::shared_ptr<RunningApplication>> RunningApplication::runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier)
{
    std::vector<std::shared_ptr<RunningApplication>> matching;
    for (auto& application : Workspace::sharedWorkspace().runningApplications()) {
        // An application without a bundle identifier holds nullopt, which equals no string, not
        // even an empty one.
        if (application->bundleIdentifier() == bundleIdentifier)
            matching.push_back(std::move(application));
    }
    return matching;
}

std::shared_ptr<RunningApplication> RunningApplication::runningApplicationWithProcessIdentifier(ProcessId pid)
{
    for (auto& application : Workspace::sharedWorkspace().runningApplications()) {
        if (application->processIdentifier() == pid)
            return application;
    }
    // No listed application has this process identifier.
    return nullptr;
}

std::shared_ptr<Image> RunningApplication::icon() const
{
    // A missing path and an unreadable image both end in the generic icon. That result is cached
    // too, so the file is not tried again until update sees a different path.
    if (!m_icon) {
        if (m_info.iconPath)
            m_icon = Image::initByReferencingFile(*m_info.iconPath);
        if (!m_icon || !m_icon->isValid())
            m_icon = Image::genericApplicationIcon();
    }
    return m_icon;
}

std::optional<Date> RunningApplication::launchDate() const
{
    if (!m_info.launchDate)
        return std::nullopt;
    return Date::fromUnixTime(*m_info.launchDate);
}

bool RunningApplication::activateWithOptions(std::uint32_t options)
{
    auto reply = Connection::shared().request(ActivateApplicationRequest { processIdentifier(), options });
    // No reply counts as a refusal, here and in the requests below.
    return reply && reply->activated;
}

bool RunningApplication::hide()
{
    auto reply = Connection::shared().request(HideApplicationRequest { processIdentifier() });
    return reply && reply->changed;
}

bool RunningApplication::unhide()
{
    auto reply = Connection::shared().request(UnhideApplicationRequest { processIdentifier() });
    return reply && reply->changed;
}

bool RunningApplication::terminate()
{
    // Nothing is sent for a process already known to have ended.
    if (isTerminated())
        return false;
    auto reply = Connection::shared().request(TerminateApplicationRequest { processIdentifier() });
    return reply && reply->delivered;
}

void RunningApplication::update(const ApplicationInfo& info)
{
    // An ended process stays ended, even if an older snapshot arrives after its last event.
    bool terminated = m_info.terminated || info.terminated;
    // Compared before m_info is overwritten, since afterwards the two paths would always be equal.
    // An unchanged path keeps the icon already made.
    bool iconChanged = info.iconPath != m_info.iconPath;
    m_info = info;
    m_info.terminated = terminated;
    if (iconChanged)
        m_icon.reset();
}

} // namespace platform
