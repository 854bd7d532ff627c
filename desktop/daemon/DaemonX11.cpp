/*
 * Connects the daemon to an X display: installs the X11 workspace, forwards its changes to the
 * daemon and registers the login items, which are launched from a posted task.
 */
#include "desktop/daemon/Daemon.h"

#include "desktop/System.h"
#include "desktop/daemon/EventLog.h"
#include "desktop/x11/AutostartItems.h"
#include "desktop/x11/Log.h"
#include "desktop/x11/X11Workspace.h"
#include "platform/foundation/RunLoop.h"

#include <filesystem>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

base::Result<void> Daemon::startX11()
{
    // Set before the workspace is installed, so that messages logged during the installation reach
    // the event log too.
    x11::setLogger([this](std::string_view text) { m_log->write("x11", ::getpid(), text); });
    x11::X11Workspace::Options options;
    options.display = m_options.xDisplay;
    options.iconFolder = (fs::path(m_options.root) / "Library/Caches/X11Icons").string();
    // A failed installation returns its error from here, before the change handler and the login
    // items are set up.
    auto* workspace = TRY(x11::X11Workspace::install(*m_system, m_context, options));
    workspace->setChangeHandler([this] { dispatch({ .changes = true }); });
    std::error_code error;
    // The helper program is looked for beside the daemon's own executable, whatever the working
    // directory. If the link cannot be read, the folder is empty and the bare name "desktop-sim"
    // remains.
    auto programs = fs::read_symlink("/proc/self/exe", error).parent_path();
    auto& autostart = m_system->addService(std::make_unique<x11::AutostartItems>(*m_system, x11::AutostartItems::folderFromEnvironment(), (programs / "desktop-sim").string()));
    x11::log("the workspace is the X display " + workspace->displayName());
    // This start is the session's: the bundles that were made login items launch as such, once
    // the daemon serves.
    m_loop->post([this, &autostart] {
        autostart.logIn();
        count({ .changes = true });
    });
    return {};
}

} // namespace desktop
