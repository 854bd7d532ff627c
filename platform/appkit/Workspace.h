#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/NotificationCenter.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/ObservationToken.h"
#include "protocol/WorkspaceMessages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using WorkspaceLaunchConfiguration = protocol::LaunchConfiguration;

// Raw values of the launch options, a bit set. Launches are always answered synchronously.
namespace WorkspaceLaunchOptions {
constexpr std::uint32_t AndHide = protocol::LaunchOptions::AndHide;
constexpr std::uint32_t WithoutActivation = protocol::LaunchOptions::WithoutActivation;
constexpr std::uint32_t Async = 0x00010000;
} // namespace WorkspaceLaunchOptions

// The process's view of the system's workspace. Locations ("URLs") are file paths.
class Workspace {
public:
    // The workspace of the current shared connection, made afresh for a new one (PerConnection).
    static Workspace& sharedWorkspace();

    static constexpr const char* didLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
    static constexpr const char* didActivateApplicationNotification = "NSWorkspaceDidActivateApplicationNotification";
    static constexpr const char* didDeactivateApplicationNotification = "NSWorkspaceDidDeactivateApplicationNotification";
    static constexpr const char* didHideApplicationNotification = "NSWorkspaceDidHideApplicationNotification";
    static constexpr const char* didUnhideApplicationNotification = "NSWorkspaceDidUnhideApplicationNotification";
    static constexpr const char* didTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";
    static constexpr const char* willPowerOffNotification = "NSWorkspaceWillPowerOffNotification";
    // User-info key of the std::shared_ptr<RunningApplication> in application notifications.
    static constexpr const char* applicationUserInfoKey = "NSWorkspaceApplicationKey";

    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // The workspace posts its notifications here, with itself as the sender.
    NotificationCenter& notificationCenter() { return *m_notificationCenter; }

    // Asks the system; in launch order. Empty when there is no system.
    std::vector<std::shared_ptr<RunningApplication>> runningApplications();
    std::shared_ptr<RunningApplication> frontmostApplication();
    std::shared_ptr<RunningApplication> menuBarOwningApplication();

    // Launches the application bundle at `url`, or reopens it when it runs.
    Result<std::shared_ptr<RunningApplication>> launchApplicationAtURL(const std::string& url, std::uint32_t options,
        const WorkspaceLaunchConfiguration& configuration);

    // A count that moves whenever the installed applications may have changed: while it stays,
    // so do URLForApplicationWithBundleIdentifier and iconForFile of a location it gave. It
    // comes with the list of running applications, and is as fresh as that list (asked for again
    // on a later turn or after any traffic). None when the system does not keep one.
    std::optional<std::uint64_t> installedApplicationsCount();

    // Asks the system each time.
    std::optional<std::string> URLForApplicationWithBundleIdentifier(const std::string& bundleIdentifier);
    // Never null: the file's own icon or a generic one.
    std::shared_ptr<Image> iconForFile(const std::string& path);
    // Never null: the system's generic icon for files of this type ("app" for applications,
    // "public.folder" for folders; anything else is a document).
    std::shared_ptr<Image> iconForFileType(const std::string& type);
    bool openURL(const std::string& url);

    // The one object for this process while it runs; state taken from `info`.
    std::shared_ptr<RunningApplication> applicationFor(const protocol::ApplicationInfo& info);

private:
    Workspace();
    void handle(const protocol::ApplicationEvent& event);
    std::shared_ptr<RunningApplication> applicationWithPid(std::optional<protocol::ProcessId> pid);
    // The system's list of running applications, with every application object brought up to
    // date; null when the system does not answer. Valid until the next call.
    const protocol::WorkspaceSnapshotReply* refreshedSnapshot();

    struct SnapshotCache {
        // The last whole snapshot the system sent, kept beyond the turn: the next request names
        // its token, and the system answers "unchanged" rather than sending it all again.
        std::optional<protocol::WorkspaceSnapshotReply> snapshot;
        // The snapshot may be used without asking (this turn, no traffic since).
        bool fresh { false };
        // The connection's traffic when the snapshot was taken.
        std::uint64_t traffic { 0 };
        bool expiryPosted { false };
        // The snapshot reply's count of the installed applications (also of an unchanged one).
        std::optional<std::uint64_t> installed;
    };

    std::shared_ptr<NotificationCenter> m_notificationCenter;
    std::map<protocol::ProcessId, std::shared_ptr<RunningApplication>> m_applications;
    std::vector<ObservationToken> m_subscriptions;
    // Shared with the run-loop work that empties it at the end of the turn.
    std::shared_ptr<SnapshotCache> m_snapshotCache;
};

} // namespace platform
