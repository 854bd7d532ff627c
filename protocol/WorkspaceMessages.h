#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

// Activation policy raw values, as the platform numbers them.
enum class ActivationPolicy : std::int32_t { Regular = 0,
    Accessory = 1,
    Prohibited = 2 };

constexpr bool isKnownValue(ActivationPolicy policy)
{
    switch (policy) {
    case ActivationPolicy::Regular:
    case ActivationPolicy::Accessory:
    case ActivationPolicy::Prohibited:
        return true;
    }
    return false;
}

// The workspace notification that an application event stands for.
enum class WorkspaceNotification : std::int32_t {
    DidLaunch = 0,
    DidActivate = 1,
    DidDeactivate = 2,
    DidHide = 3,
    DidUnhide = 4,
    DidTerminate = 5,
};

constexpr bool isKnownValue(WorkspaceNotification notification)
{
    switch (notification) {
    case WorkspaceNotification::DidLaunch:
    case WorkspaceNotification::DidActivate:
    case WorkspaceNotification::DidDeactivate:
    case WorkspaceNotification::DidHide:
    case WorkspaceNotification::DidUnhide:
    case WorkspaceNotification::DidTerminate:
        return true;
    }
    return false;
}

// Activation options, a bit set.
namespace ActivationOptions {
constexpr std::uint32_t AllWindows = 1;
constexpr std::uint32_t IgnoringOtherApps = 2;
} // namespace ActivationOptions

// Launch options, a bit set; only the bits the system acts on are named.
namespace LaunchOptions {
constexpr std::uint32_t WithoutActivation = 0x00000200;
constexpr std::uint32_t AndHide = 0x00100000;
} // namespace LaunchOptions

// One running application as the system reports it. Paths are file-system paths inside the
// simulated root.
struct ApplicationInfo {
    ProcessId processIdentifier { 0 };
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    std::optional<std::string> localizedName;
    // The icon file (.icns or .png); absent when the application has none of its own.
    std::optional<std::string> iconPath;
    ActivationPolicy activationPolicy { ActivationPolicy::Regular };
    bool hidden { false };
    bool active { false };
    bool terminated { false };
    // Seconds since 1970; absent for processes the system did not launch itself.
    std::optional<double> launchDate;

    static void fields(auto& self, auto& visit)
    {
        visit("processIdentifier", self.processIdentifier);
        visit("bundleIdentifier", self.bundleIdentifier);
        visit("bundlePath", self.bundlePath);
        visit("executablePath", self.executablePath);
        visit("localizedName", self.localizedName);
        visit("iconPath", self.iconPath);
        visit("activationPolicy", self.activationPolicy);
        visit("hidden", self.hidden);
        visit("active", self.active);
        visit("terminated", self.terminated);
        visit("launchDate", self.launchDate);
    }
    bool operator==(const ApplicationInfo&) const = default;
};

struct LaunchConfiguration {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;

    static void fields(auto& self, auto& visit)
    {
        visit("arguments", self.arguments);
        visit("environment", self.environment);
    }
    bool operator==(const LaunchConfiguration&) const = default;
};

// ---- requests ----

// Running applications in launch order, with the frontmost and menu-bar owning processes.
// `token` names this snapshot for the caller. When the request's `known` names the caller's
// last snapshot and nothing in it has changed since, the reply is `unchanged`, with the same
// token and no applications: the caller's copy is still the whole truth.
// `installed`, in every reply, is a count that moves whenever the installed applications may
// have changed: while it stays, the answers of applicationPath, and of iconForFile for a path
// applicationPath gave, stay too, and a caller may keep them. Absent when the system cannot
// tell; such answers must then be asked for each time.
struct WorkspaceSnapshotReply {
    std::vector<ApplicationInfo> applications;
    std::optional<ProcessId> frontmost;
    std::optional<ProcessId> menuBarOwner;
    std::optional<std::uint64_t> token;
    std::optional<bool> unchanged;
    std::optional<std::uint64_t> installed;

    static void fields(auto& self, auto& visit)
    {
        visit("applications", self.applications);
        visit("frontmost", self.frontmost);
        visit("menuBarOwner", self.menuBarOwner);
        visit("token", self.token);
        visit("unchanged", self.unchanged);
        visit("installed", self.installed);
    }
};
struct WorkspaceSnapshotRequest {
    static constexpr const char* name = "workspace.snapshot";
    static constexpr bool changesNothing = true;
    using Reply = WorkspaceSnapshotReply;
    std::optional<std::uint64_t> known;
    static void fields(auto& self, auto& visit) { visit("known", self.known); }
};

struct ApplicationReply {
    ApplicationInfo application;
    static void fields(auto& self, auto& visit) { visit("application", self.application); }
};

// Launches the bundle at `bundlePath`; a running application of that bundle is reopened
// instead. Errors: no such bundle, a damaged bundle.
struct LaunchApplicationRequest {
    static constexpr const char* name = "workspace.launchApplication";
    using Reply = ApplicationReply;
    std::string bundlePath;
    std::uint32_t options { 0 };
    LaunchConfiguration configuration;

    static void fields(auto& self, auto& visit)
    {
        visit("bundlePath", self.bundlePath);
        visit("options", self.options);
        visit("configuration", self.configuration);
    }
};

struct ActivateApplicationReply {
    bool activated { false };
    static void fields(auto& self, auto& visit) { visit("activated", self.activated); }
};
// Without IgnoringOtherApps the application comes forward only when the caller is the active
// application (or none is active), so a slow launch cannot steal focus.
struct ActivateApplicationRequest {
    static constexpr const char* name = "workspace.activateApplication";
    using Reply = ActivateApplicationReply;
    ProcessId processIdentifier { 0 };
    std::uint32_t options { 0 };

    static void fields(auto& self, auto& visit)
    {
        visit("processIdentifier", self.processIdentifier);
        visit("options", self.options);
    }
};

struct ChangedReply {
    bool changed { false };
    static void fields(auto& self, auto& visit) { visit("changed", self.changed); }
};
struct HideApplicationRequest {
    static constexpr const char* name = "workspace.hideApplication";
    using Reply = ChangedReply;
    ProcessId processIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("processIdentifier", self.processIdentifier); }
};
struct UnhideApplicationRequest {
    static constexpr const char* name = "workspace.unhideApplication";
    using Reply = ChangedReply;
    ProcessId processIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("processIdentifier", self.processIdentifier); }
};

// A request to quit. `delivered` says whether the request reached a running process; the
// process may still refuse, and stays running then.
struct TerminateApplicationReply {
    bool delivered { false };
    static void fields(auto& self, auto& visit) { visit("delivered", self.delivered); }
};
struct TerminateApplicationRequest {
    static constexpr const char* name = "workspace.terminateApplication";
    using Reply = TerminateApplicationReply;
    ProcessId processIdentifier { 0 };
    static void fields(auto& self, auto& visit) { visit("processIdentifier", self.processIdentifier); }
};

struct PathReply {
    std::optional<std::string> path;
    static void fields(auto& self, auto& visit) { visit("path", self.path); }
};
// The installed application with this bundle identifier, if any.
struct ApplicationPathRequest {
    static constexpr const char* name = "workspace.applicationPath";
    static constexpr bool changesNothing = true;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = PathReply;
    std::string bundleIdentifier;
    static void fields(auto& self, auto& visit) { visit("bundleIdentifier", self.bundleIdentifier); }
};
// The icon file that stands for `path`: a bundle's own icon, else the generic application or
// document icon.
struct IconForFileRequest {
    static constexpr const char* name = "workspace.iconForFile";
    static constexpr bool changesNothing = true;
    static constexpr bool leavesWorkspaceAlone = true;
    using Reply = PathReply;
    std::string path;
    static void fields(auto& self, auto& visit) { visit("path", self.path); }
};

struct OpenURLRequest {
    static constexpr const char* name = "workspace.openURL";
    using Reply = Ack;
    std::string url;
    static void fields(auto& self, auto& visit) { visit("url", self.url); }
};

// ---- events (system to process) ----

// One per state change of an application, carrying its state after the change and the workspace
// notification it stands for.
struct ApplicationEvent {
    static constexpr const char* name = "workspace.application";
    WorkspaceNotification notification { WorkspaceNotification::DidLaunch };
    ApplicationInfo application;

    static void fields(auto& self, auto& visit)
    {
        visit("notification", self.notification);
        visit("application", self.application);
    }
};

struct WillPowerOffEvent {
    static constexpr const char* name = "workspace.willPowerOff";
    static void fields(auto&, auto&) { }
};

} // namespace protocol
