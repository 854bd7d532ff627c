#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/PropertyList.h"
#include "protocol/WorkspaceMessages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using ApplicationActivationPolicy = protocol::ActivationPolicy;

// Raw values of the activation options, a bit set.
namespace ApplicationActivationOptions {
constexpr std::uint32_t ActivateAllWindows = protocol::ActivationOptions::AllWindows;
constexpr std::uint32_t ActivateIgnoringOtherApps = protocol::ActivationOptions::IgnoringOtherApps;
} // namespace ApplicationActivationOptions

// A running (or ended) application. The shared workspace hands out one object per process for
// as long as the process runs, and keeps its state current from the system's events: state
// changes show on the turn of the run loop that delivers them, as notifications do.
class RunningApplication {
public:
    static std::vector<std::shared_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier);
    static std::shared_ptr<RunningApplication> runningApplicationWithProcessIdentifier(protocol::ProcessId pid);

    explicit RunningApplication(protocol::ApplicationInfo info)
        : m_info(std::move(info)) { }

    protocol::ProcessId processIdentifier() const { return m_info.processIdentifier; }
    const std::optional<std::string>& bundleIdentifier() const { return m_info.bundleIdentifier; }
    // Paths of the bundle and of its executable; an executable without a bundle has no bundleURL.
    const std::optional<std::string>& bundleURL() const { return m_info.bundlePath; }
    const std::optional<std::string>& executableURL() const { return m_info.executablePath; }
    const std::optional<std::string>& localizedName() const { return m_info.localizedName; }
    // The application's own icon, or the generic application icon; made on first use.
    std::shared_ptr<Image> icon() const;
    ApplicationActivationPolicy activationPolicy() const { return m_info.activationPolicy; }
    bool isHidden() const { return m_info.hidden; }
    bool isActive() const { return m_info.active; }
    bool isTerminated() const { return m_info.terminated; }
    std::optional<Date> launchDate() const;

    // Requests to the system. They return whether the system did it (activation may be refused
    // by the focus rule, hiding a hidden application changes nothing); the state here changes
    // when the system's event arrives.
    bool activateWithOptions(std::uint32_t options);
    bool hide();
    bool unhide();
    // A quit request; true when it reached the running process, which may still refuse.
    bool terminate();

    const protocol::ApplicationInfo& info() const { return m_info; }
    // Called by the workspace with the state that an event or snapshot reports.
    void update(const protocol::ApplicationInfo& info);

private:
    protocol::ApplicationInfo m_info;
    mutable std::shared_ptr<Image> m_icon;
};

} // namespace platform
