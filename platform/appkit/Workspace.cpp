#include "platform/appkit/Workspace.h"

#include "platform/appkit/Connection.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/PerConnection.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

using namespace protocol;

namespace {

const char* notificationName(WorkspaceNotification notification)
{
    switch (notification) {
    case WorkspaceNotification::DidLaunch:
        return Workspace::didLaunchApplicationNotification;
    case WorkspaceNotification::DidActivate:
        return Workspace::didActivateApplicationNotification;
    case WorkspaceNotification::DidDeactivate:
        return Workspace::didDeactivateApplicationNotification;
    case WorkspaceNotification::DidHide:
        return Workspace::didHideApplicationNotification;
    case WorkspaceNotification::DidUnhide:
        return Workspace::didUnhideApplicationNotification;
    case WorkspaceNotification::DidTerminate:
        return Workspace::didTerminateApplicationNotification;
    }
    // Decoding refuses values outside the enumeration; an event built in process could still
    // hold one, and posts nothing.
    return nullptr;
}

} // namespace

Workspace& Workspace::sharedWorkspace()
{
    static PerConnection<Workspace> workspace;
    return workspace.get([] { return std::unique_ptr<Workspace>(new Workspace()); });
}

Workspace::Workspace()
    : m_notificationCenter(NotificationCenter::make())
    , m_snapshotCache(std::make_shared<SnapshotCache>())
{
    auto& connection = Connection::shared();
    m_subscriptions.push_back(connection.onEvent<ApplicationEvent>([this](const ApplicationEvent& event) { handle(event); }));
    m_subscriptions.push_back(connection.onEvent<WillPowerOffEvent>([this](const WillPowerOffEvent&) {
        m_notificationCenter->postNotificationName(willPowerOffNotification, this);
    }));
}

Workspace::~Workspace() = default;

std::shared_ptr<RunningApplication> Workspace::applicationFor(const ApplicationInfo& info)
{
    auto& slot = m_applications[info.processIdentifier];
    if (!slot)
        slot = std::make_shared<RunningApplication>(info);
    else
        slot->update(info);
    auto application = slot;
    if (info.terminated)
        m_applications.erase(info.processIdentifier);
    return application;
}

void Workspace::handle(const ApplicationEvent& event)
{
    const char* name = notificationName(event.notification);
    if (!name)
        return;
    auto application = applicationFor(event.application);
    m_notificationCenter->postNotificationName(name, this, { { applicationUserInfoKey, application } });
}

const protocol::WorkspaceSnapshotReply* Workspace::refreshedSnapshot()
{
    auto& connection = Connection::shared();
    auto& cache = *m_snapshotCache;
    // One opening of a menu asks for the list, the frontmost and the menu-bar owner several
    // times in one go; each answer is a full round trip. Within one turn of the run loop the
    // answer is reused until this process sends any other request (a launch, an activation, a
    // hide...) or hears any event, since either may mean the system has changed since. After
    // that the system is asked again, and answers in a few bytes when nothing has changed.
    if (cache.fresh && cache.snapshot && cache.traffic == connection.traffic())
        return &*cache.snapshot;
    cache.fresh = false;
    WorkspaceSnapshotRequest request;
    if (cache.snapshot)
        request.known = cache.snapshot->token;
    auto snapshot = connection.request(request);
    if (!snapshot) {
        cache.snapshot.reset();
        cache.installed.reset();
        return nullptr;
    }
    bool unchanged = snapshot->unchanged.value_or(false) && cache.snapshot && snapshot->token == cache.snapshot->token;
    cache.installed = snapshot->installed;
    if (!unchanged)
        cache.snapshot = std::move(snapshot).value();
    // Taken again from the snapshot even when it is unchanged: it is the system's state now,
    // and an event read since may have left an object with an older one.
    for (const auto& info : cache.snapshot->applications)
        applicationFor(info);
    cache.fresh = true;
    cache.traffic = connection.traffic();
    if (!cache.expiryPosted) {
        // Ends the snapshot's turn when the turn ends, or when its loop goes away without running it.
        struct Expiry {
            std::weak_ptr<SnapshotCache> cache;
            ~Expiry()
            {
                if (auto expired = cache.lock()) {
                    expired->fresh = false;
                    expired->expiryPosted = false;
                }
            }
        };
        cache.expiryPosted = true;
        auto expiry = std::make_shared<Expiry>();
        expiry->cache = m_snapshotCache;
        RunLoop::main().post([expiry]() mutable { expiry.reset(); });
    }
    return &*cache.snapshot;
}

std::vector<std::shared_ptr<RunningApplication>> Workspace::runningApplications()
{
    auto snapshot = refreshedSnapshot();
    if (!snapshot)
        return {};
    std::vector<std::shared_ptr<RunningApplication>> applications;
    for (const auto& info : snapshot->applications)
        applications.push_back(applicationWithPid(info.processIdentifier));
    return applications;
}

std::shared_ptr<RunningApplication> Workspace::applicationWithPid(std::optional<ProcessId> pid)
{
    if (!pid)
        return nullptr;
    auto found = m_applications.find(*pid);
    return found == m_applications.end() ? nullptr : found->second;
}

std::shared_ptr<RunningApplication> Workspace::frontmostApplication()
{
    auto snapshot = refreshedSnapshot();
    return snapshot ? applicationWithPid(snapshot->frontmost) : nullptr;
}

std::shared_ptr<RunningApplication> Workspace::menuBarOwningApplication()
{
    auto snapshot = refreshedSnapshot();
    return snapshot ? applicationWithPid(snapshot->menuBarOwner) : nullptr;
}

Result<std::shared_ptr<RunningApplication>> Workspace::launchApplicationAtURL(const std::string& url, std::uint32_t options,
    const WorkspaceLaunchConfiguration& configuration)
{
    auto reply = Connection::shared().request(LaunchApplicationRequest { url, options, configuration });
    if (!reply)
        return reply.error();
    return applicationFor(reply->application);
}

std::optional<std::uint64_t> Workspace::installedApplicationsCount()
{
    return refreshedSnapshot() ? m_snapshotCache->installed : std::nullopt;
}

std::optional<std::string> Workspace::URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier)
{
    auto reply = Connection::shared().request(ApplicationPathRequest { bundleIdentifier });
    if (!reply)
        return std::nullopt;
    return reply->path;
}

std::shared_ptr<Image> Workspace::iconForFile(const std::string& path)
{
    auto reply = Connection::shared().request(IconForFileRequest { path });
    if (reply && reply->path) {
        auto image = Image::initByReferencingFile(*reply->path);
        if (image->isValid())
            return image;
    }
    return Image::genericApplicationIcon();
}

std::shared_ptr<Image> Workspace::iconForFileType(const std::string& type)
{
    // The generic icons live in the system's CoreTypes bundle, as on the real platform.
    const char* file = "GenericDocumentIcon.icns";
    if (type == "app" || type == "com.apple.application-bundle")
        file = "GenericApplicationIcon.icns";
    else if (type == "public.folder")
        file = "GenericFolderIcon.icns";
    auto image = Image::initByReferencingFile(std::string("/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/") + file);
    return image->isValid() ? image : Image::genericApplicationIcon();
}

bool Workspace::openURL(const std::string& url)
{
    return Connection::shared().request(OpenURLRequest { url }).ok();
}

} // namespace platform
