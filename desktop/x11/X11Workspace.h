#pragma once

#include "desktop/Service.h"
#include "desktop/WorkspaceBackend.h"
#include "desktop/x11/Asio.h"
#include "desktop/x11/DesktopEntryIndex.h"
#include "desktop/x11/IconCache.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop {
class System;
}

namespace desktop::x11 {

// The workspace's applications as an X server's clients: the top-level windows that the
// window manager lists (_NET_CLIENT_LIST), one application per desktop entry (matched by
// StartupWMClass, then WM_CLASS against the entry's id, then the executable of _NET_WM_PID
// against the entry's program), a window without an entry on its own by its WM_CLASS. What
// happens to them is heard from property changes on the root and the windows and from their
// processes ending; nothing polls. It also grabs the hot keys that processes register on the
// root window and reads the keyboard's modifiers from the server.
//
// It is a service of the system and the workspace's application backend; the system's own
// processes (Vantory, the Control Strip) stay simulated beside it.
class X11Workspace final : public Service, public WorkspaceBackend {
public:
    struct Options {
        // An X display name; empty means $DISPLAY.
        std::string display;
        // Where the icons' PNG files go (inside the root).
        std::string iconFolder;
        // The applications folders; empty means the XDG data folders'.
        std::vector<std::string> applicationFolders;
    };

    // More windows than this in the client list are not looked at.
    static constexpr std::uint32_t maximumWindows = 4096;
    // Pids of applications that have none (or none to be trusted) start here, above any pid
    // the kernel hands out.
    static constexpr ProcessId firstMadeUpPid = 1 << 30;

    // Connects and installs itself into the system. Errors: the display does not open.
    static base::Result<X11Workspace*> install(System& system, boost::asio::io_context& context, Options options);
    X11Workspace(System& system, boost::asio::io_context& context, xcb_connection_t* connection, int screen, Options options);
    ~X11Workspace() override;

    // Called after every batch of X events (and process ends) that changed the workspace.
    void setChangeHandler(std::function<void()> changed) { m_changed = std::move(changed); }
    const std::string& displayName() const { return m_displayName; }
    bool hasWindowManager() const { return m_windowManager.has_value(); }

    // ---- WorkspaceBackend ----
    bool owns(ProcessId pid) const override { return m_applications.contains(pid); }
    bool launches(const std::string& path) const override;
    base::Result<ProcessId> launch(const std::string& path, std::uint32_t options, protocol::LaunchConfiguration configuration, LaunchOrigin origin) override;
    bool activate(ProcessId pid, std::uint32_t options, std::optional<ProcessId> caller) override;
    bool hide(ProcessId pid) override;
    bool unhide(ProcessId pid) override;
    bool requestTerminate(ProcessId pid) override;
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
    std::optional<std::string> iconForFile(const std::string& path) const override;

    void processDidEnd(ProcessId pid) override;

private:
    struct Window {
        xcb_window_t id { 0 };
        std::string instance;
        std::string className;
        std::optional<pid_t> pid;
        bool iconic { false };
        bool closable { false };
        // Which application it belongs to: an entry id, else its WM_CLASS.
        std::string key;
        std::uint64_t focusSerial { 0 };
    };
    struct Application {
        ProcessId pid { 0 };
        std::string key;
        std::optional<std::string> entryId;
        std::vector<xcb_window_t> windows;
        bool hidden { false };
        // Started here and not yet showing a window.
        bool launching { false };
        std::shared_ptr<boost::asio::posix::stream_descriptor> processEnd;
    };
    struct HotKey {
        ProcessId owner { 0 };
        std::uint64_t identifier { 0 };
        std::uint32_t keyCode { 0 };
        std::uint64_t modifiers { 0 };
    };

    void registerHandlers();
    void watchEvents();
    void drain();
    void handle(xcb_generic_event_t* event);
    void afterChange();

    void checkWindowManager();
    void refreshClientList();
    void readWindows(const std::vector<xcb_window_t>& windows);
    std::string keyFor(const Window& window) const;
    void rebuildMatchers();
    void regroup();
    void refreshHidden(Application& application);
    void refreshActive();
    void watchProcess(Application& application, pid_t pid);
    void processEnded(ProcessId pid);
    void addToWorkspace(const Application& application, std::optional<double> launchDate);
    std::optional<std::string> iconFor(const std::optional<std::string>& entryId);
    void iconsReady();

    Application* application(ProcessId pid);
    std::optional<xcb_window_t> mostRecentWindow(const Application& application) const;
    void requestActive(xcb_window_t window);
    bool needsWindowManager(const char* action) const;

    void grab(const HotKey& hotKey, bool on);
    void keyPressed(const xcb_key_press_event_t& event);
    std::uint16_t numLockMask();

    System& m_system;
    boost::asio::io_context& m_context;
    Options m_options;
    std::string m_displayName;
    xcb_connection_t* m_connection;
    int m_screen;
    xcb_window_t m_root { 0 };
    xcb_ewmh_connection_t m_ewmh {};
    xcb_atom_t m_wmState { 0 };
    xcb_atom_t m_wmChangeState { 0 };
    xcb_atom_t m_wmDeleteWindow { 0 };
    xcb_atom_t m_wmClientMachine { 0 };
    xcb_key_symbols_t* m_keySymbols { nullptr };
    std::string m_hostName;
    boost::asio::posix::stream_descriptor m_descriptor;
    bool m_drainPosted { false };
    bool m_gone { false };

    std::optional<xcb_window_t> m_windowManager;
    bool m_closeSupported { false };

    DesktopEntryIndex m_index;
    // Asked for icons from const lookups too: drawing one is not a change of the workspace.
    mutable IconCache m_icons;
    std::map<std::string, std::string> m_byStartupClass;
    std::map<std::string, std::string> m_byLowercaseId;
    std::map<std::string, std::string> m_byProgram;

    std::vector<xcb_window_t> m_clientOrder;
    std::map<xcb_window_t, Window> m_windows;
    std::map<ProcessId, Application> m_applications;
    std::optional<ProcessId> m_active;
    std::uint64_t m_focusSerial { 0 };
    ProcessId m_nextMadeUpPid { firstMadeUpPid };

    std::vector<HotKey> m_hotKeys;
    std::function<void()> m_changed;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace desktop::x11
