#pragma once

#include "desktop/Process.h"
#include "base/Result.h"
#include "protocol/WorkspaceMessages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

enum class LaunchOrigin;

// Where the applications of the workspace live and how they are acted on. The simulated
// workspace is one: its applications are bundles under the root, run as its own processes.
// Another one may be installed beside it (Workspace::setApplicationBackend): it owns the
// applications it reports to the workspace and carries out what is asked of them; the
// workspace keeps the one model of processes, activation and notifications for both.
class WorkspaceBackend {
public:
    virtual ~WorkspaceBackend() = default;

    // Whether the process is one of this backend's applications.
    virtual bool owns(ProcessId pid) const = 0;
    // Whether `path` names an application of this backend (so its launch is this backend's).
    virtual bool launches(const std::string& path) const = 0;

    virtual base::Result<ProcessId> launch(const std::string& path, std::uint32_t options, protocol::LaunchConfiguration configuration, LaunchOrigin origin) = 0;
    virtual bool activate(ProcessId pid, std::uint32_t options, std::optional<ProcessId> caller) = 0;
    virtual bool hide(ProcessId pid) = 0;
    virtual bool unhide(ProcessId pid) = 0;
    virtual bool requestTerminate(ProcessId pid) = 0;

    // The location of the application with this bundle identifier, and the icon file of a
    // location; none when the backend does not know them.
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const = 0;
    virtual std::optional<std::string> iconForFile(const std::string& path) const = 0;
};

} // namespace desktop
