/*
 * Presents the windows of an X display as running applications: it groups them by desktop entry or
 * window class, gives each group a process id and tells the workspace what changes. X events reach
 * drain(), which hands them to handle(); changed properties lead to readWindows() and then
 * regroup(), which brings m_applications in line with m_windows and m_clientOrder. Actions such as
 * hide() only send requests, and their outcome comes back as further events. After windows leave
 * m_windows, regroup() has to run before an application's windows are looked up, since those
 * lookups use at().
 */
#include "desktop/x11/X11Workspace.h"

#include "base/ProcessEnd.h"
#include "base/Text.h"
#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/x11/KeyMapping.h"
#include "desktop/x11/Launcher.h"
#include "desktop/x11/Log.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/InputMessages.h"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace desktop::x11 {

using namespace protocol;

namespace {

constexpr std::uint32_t withdrawnState = 0;
constexpr std::uint32_t iconicState = 3;
// Longer strings in a window's properties are taken as absent.
constexpr std::size_t maximumPropertyText = 255;
constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;

// xcb allocates replies and errors with malloc, so they go back through free rather than delete.
template<typename Reply>
struct Free {
    void operator()(Reply* reply) const { std::free(reply); }
};
template<typename Reply>
using Owned = std::unique_ptr<Reply, Free<Reply>>;

// Only sends the request, so that several can be under way before atomReply() waits for the first.
// The 0 asks the server to create the atom if it does not exist yet.
xcb_intern_atom_cookie_t intern(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
}

xcb_atom_t atomReply(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a property reply of the expected type and format.
std::vector<std::uint32_t> cardinals(xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    // A property that is not set comes back with format 0, and one of another type without its
    // data, so both end as an empty list. The length is in bytes: 12 bytes make 3 values.
    if (!reply || reply->format != 32 || (type != XCB_ATOM_ANY && reply->type != type))
        return {};
    auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint32_t>(values, values + count);
}

// The text of an 8-bit property without the NULs some clients store after it: host and a NUL give
// host. An empty property or one over 255 bytes counts as absent.
std::optional<std::string> propertyText(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return std::nullopt;
    auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    if (length == 0 || length > maximumPropertyText)
        return std::nullopt;
    std::string text(static_cast<const char*>(xcb_get_property_value(reply)), length);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// A WM_CLASS part that can name an application: printable, short, no path.
bool isUsableClass(const std::string& text)
{
    // Bytes 0x20 to 0x7e other than '/' pass, so a class with a letter beyond ASCII is refused;
    // the window is then matched by its other class part or its program.
    if (text.empty() || text.size() > maximumPropertyText)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && c != '/';
    });
}

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> executableOf(pid_t pid)
{
    char target[PATH_MAX];
    auto link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no terminating NUL, so the string is built from the returned length. A
    // process that has ended, or whose link may not be read, gives none.
    auto length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

bool processExists(pid_t pid)
{
    std::error_code error;
    return std::filesystem::exists("/proc/" + std::to_string(pid), error);
}

} // namespace

// Opens the display and hands the new object to the system, which owns it from then on; the
// returned pointer is not the caller's to delete.
base::Result<X11Workspace*> X11Workspace::install(System& system, boost::asio::io_context& context, Options options)
{
    int screen = 0;
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    auto* connection = xcb_connect(name, &screen);
    // xcb_connect returns an object even when it could not connect, so the error has to be asked
    // for, and the failed object still needs xcb_disconnect.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        std::string shown = options.display.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(no DISPLAY set)") : options.display;
        return base::Error::make("cannot open the X display " + shown);
    }
    auto workspace = std::make_unique<X11Workspace>(system, context, connection, screen, std::move(options));
    auto* installed = workspace.get();
    system.addService(std::move(workspace));
    system.workspace().setApplicationBackend(installed);
    return installed;
}

// Order matters in the body. Atoms come first, as later steps name properties by them; the desktop
// entries and matchers come before the first client list, as keyFor() looks windows up in them;
// events are watched last, when the state they change exists.
X11Workspace::X11Workspace(System& system, boost::asio::io_context& context, xcb_connection_t* connection, int screen, Options options)
    : m_system(system)
    , m_context(context)
    , m_options(std::move(options))
    , m_connection(connection)
    , m_screen(screen)
    , m_descriptor(context)
    , m_index(m_options.applicationFolders.empty() ? DesktopEntryIndex::applicationFolders() : m_options.applicationFolders)
    , m_icons(context, m_options.iconFolder, IconTheme(IconTheme::baseFolders(), { "/usr/share/pixmaps" }, IconTheme::configuredTheme()))
{
    m_displayName = m_options.display.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") : m_options.display;
    char host[256] = {};
    // Compared with a window's WM_CLIENT_MACHINE in readWindows(). The buffer is zeroed and one
    // byte is kept back, so the name ends in NUL even when it was cut.
    if (::gethostname(host, sizeof host - 1) == 0)
        m_hostName = host;

    auto* cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr);
    // The three requests go out before the first reply is awaited, which costs one round trip
    // instead of three.
    auto wmState = intern(m_connection, "WM_STATE");
    auto wmChangeState = intern(m_connection, "WM_CHANGE_STATE");
    auto wmDeleteWindow = intern(m_connection, "WM_DELETE_WINDOW");
    m_wmState = atomReply(m_connection, wmState);
    m_wmChangeState = atomReply(m_connection, wmChangeState);
    m_wmDeleteWindow = atomReply(m_connection, wmDeleteWindow);
    m_wmClientMachine = XCB_ATOM_WM_CLIENT_MACHINE;
    // m_screen is the number xcb_connect took from the display name: :0.1 gives 1, the second
    // root.
    m_root = m_ewmh.screens[m_screen]->root;
    m_keySymbols = xcb_key_symbols_alloc(m_connection);

    // Selected before the first reads below, so that a later change of the client list or the
    // active window is announced by an event.
    std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootEvents);

    m_index.indexAll();
    rebuildMatchers();
    // Entries that come or go can change the key of windows already known. A window of class
    // Editor without an entry has the key Editor; once an entry editor exists its key is editor,
    // and regroup() ends the old application and adds one for the new key.
    m_index.watch(m_context, [this] {
        rebuildMatchers();
        for (auto& [id, window] : m_windows)
            window.key = keyFor(window);
        regroup();
        afterChange();
    });
    m_icons.setReadyHandler([this] { iconsReady(); });
    // Drawn ahead, so that the icons of pinned entries are there when they are asked for.
    for (const auto& [id, entry] : m_index.entries()) {
        if (entry.icon)
            (void)m_icons.icon(*entry.icon);
    }

    registerHandlers();
    checkWindowManager();
    refreshClientList();
    xcb_flush(m_connection);
    watchEvents();
}

// m_alive goes false first: closing a descriptor only queues its pending handler, which can run
// after this object is gone and has to find the flag it shares.
X11Workspace::~X11Workspace()
{
    *m_alive = false;
    for (auto& [pid, application] : m_applications) {
        if (application.processEnd)
            application.processEnd->close();
    }
    // The descriptor belongs to the xcb connection, which closes it in xcb_disconnect; release()
    // makes asio let go of it without closing it too.
    m_descriptor.release();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    xcb_ewmh_connection_wipe(&m_ewmh);
    xcb_disconnect(m_connection);
}

// ---- the requests this backend answers in place of the simulated keyboard ----

void X11Workspace::registerHandlers()
{
    using base::Result;
    auto& keyboard = m_system.keyboard();
    m_system.handle<RegisterHotKeyRequest>([this, &keyboard](ProcessId caller, const RegisterHotKeyRequest& request) -> Result<HotKeyReply> {
        // Only the compared modifiers are kept, so grab() can tell by plain equality whether two
        // registrations mean the same combination.
        HotKey hotKey { caller, keyboard.registerHotKey(caller, request.keyCode, request.modifiers), request.keyCode, request.modifiers & Keyboard::comparedModifiers };
        m_hotKeys.push_back(hotKey);
        grab(hotKey, true);
        return HotKeyReply { hotKey.identifier };
    });
    m_system.handle<UnregisterHotKeyRequest>([this, &keyboard](ProcessId caller, const UnregisterHotKeyRequest& request) -> Result<Ack> {
        if (!keyboard.unregisterHotKey(caller, request.hotKeyIdentifier))
            return base::Error::make("no such hot key");
        auto found = std::find_if(m_hotKeys.begin(), m_hotKeys.end(), [&](const HotKey& hotKey) { return hotKey.identifier == request.hotKeyIdentifier; });
        if (found != m_hotKeys.end()) {
            // Copied and erased before the ungrab, because grab() leaves the keys grabbed while
            // m_hotKeys still holds an equal combination.
            auto hotKey = *found;
            m_hotKeys.erase(found);
            grab(hotKey, false);
        }
        return Ack {};
    });
    m_system.handle<ModifierFlagsRequest>([this, &keyboard](ProcessId, const ModifierFlagsRequest&) -> Result<ModifierFlagsReply> {
        // The keyboard's real state, with what the page holds down added.
        std::uint64_t flags = keyboard.modifierFlags();
        Owned<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        if (pointer)
            flags |= KeyMapping::modifierFlags(pointer->mask);
        // Waiting for the reply can move events from the socket into xcb's queue, where the
        // descriptor no longer signals them, so drain() has to look there. It is posted so that it
        // runs after this handler has returned.
        boost::asio::post(m_context, [this, alive = m_alive] {
            if (*alive)
                drain();
        });
        return ModifierFlagsReply { flags };
    });
}

void X11Workspace::processDidEnd(ProcessId pid)
{
    // The simulated keyboard forgets the hot keys of an ended process on its own; their grabs go
    // here.
    std::vector<HotKey> leaving;
    // The process's entries all leave the list before the first ungrab. Had it registered one
    // combination twice, ungrabbing inside this loop would meet the second entry and keep the
    // grab; now only registrations of other processes can keep it.
    std::erase_if(m_hotKeys, [&](const HotKey& hotKey) {
        if (hotKey.owner != pid)
            return false;
        leaving.push_back(hotKey);
        return true;
    });
    for (const auto& hotKey : leaving)
        grab(hotKey, false);
}

// ---- events ----

void X11Workspace::watchEvents()
{
    // async_wait fires once, so its handler asks for the next wait. After the server has gone
    // there is nothing left to wait for.
    if (m_gone)
        return;
    if (!m_descriptor.is_open())
        m_descriptor.assign(xcb_get_file_descriptor(m_connection));
    m_descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, alive = m_alive](const boost::system::error_code& error) {
        if (!*alive || error)
            return;
        drain();
        watchEvents();
    });
}

void X11Workspace::drain()
{
    m_drainPosted = false;
    if (m_gone)
        return;
    bool any = false;
    // Takes events until none is queued: the wait signals the socket, not single events, so one
    // left here could lie until the next traffic. A null also stands for a broken connection,
    // which is why the error is asked for afterwards.
    while (auto* event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
        any = true;
    }
    if (xcb_connection_has_error(m_connection)) {
        m_gone = true;
        log("the X server " + m_displayName + " has gone; its applications have ended");
        // The ids are copied and the maps emptied before the workspace hears of the ends, so that
        // whatever those calls set off finds no window of the dead connection.
        std::vector<ProcessId> pids;
        for (const auto& [pid, application] : m_applications)
            pids.push_back(pid);
        m_applications.clear();
        m_windows.clear();
        for (auto pid : pids)
            m_system.workspace().end(pid);
        m_descriptor.release();
        any = true;
    }
    xcb_flush(m_connection);
    if (any)
        afterChange();
}

void X11Workspace::afterChange()
{
    if (m_changed)
        m_changed();
}

void X11Workspace::handle(xcb_generic_event_t* event)
{
    // The top bit marks an event sent by another client and the rest is the type: 156 & 0x7f is
    // 28, a property notify.
    switch (event->response_type & 0x7f) {
    case 0: {
        // A request about a window that has gone in the meantime fails; nothing else is made
        // of it.
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == m_root) {
            if (notify->atom == m_ewmh._NET_CLIENT_LIST)
                refreshClientList();
            else if (notify->atom == m_ewmh._NET_ACTIVE_WINDOW)
                refreshActive();
            else if (notify->atom == m_ewmh._NET_SUPPORTING_WM_CHECK) {
                checkWindowManager();
                refreshClientList();
            }
        } else if (m_windows.contains(notify->window) && (notify->atom == m_wmState || notify->atom == XCB_ATOM_WM_CLASS || notify->atom == m_ewmh._NET_WM_PID)) {
            // These properties decide the window's key, pid and iconic state, so the window is
            // read anew and the groups are rebuilt. The iconic state that hide() asks for arrives
            // this way.
            readWindows({ notify->window });
            regroup();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* notify = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        // This event arrives because checkWindowManager() selected structure events on the
        // manager's window.
        if (m_windowManager && notify->window == *m_windowManager) {
            m_windowManager.reset();
            log("the window manager has gone: windows can no longer be activated, hidden or closed until one runs again");
        }
        if (m_windows.erase(notify->window)) {
            std::erase(m_clientOrder, notify->window);
            regroup();
        }
        break;
    }
    case XCB_KEY_PRESS:
        keyPressed(*reinterpret_cast<xcb_key_press_event_t*>(event));
        break;
    case XCB_MAPPING_NOTIFY: {
        auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        if (notify->request == XCB_MAPPING_KEYBOARD || notify->request == XCB_MAPPING_MODIFIER) {
            for (const auto& hotKey : m_hotKeys)
                grab(hotKey, false);
            xcb_refresh_keyboard_mapping(m_keySymbols, notify);
            for (const auto& hotKey : m_hotKeys)
                grab(hotKey, true);
        }
        break;
    }
    default:
        break;
    }
}

// ---- the window manager ----

void X11Workspace::checkWindowManager()
{
    // Kept to tell a change from a mere recheck: a manager that was already known is not announced
    // again.
    auto had = m_windowManager;
    m_windowManager.reset();
    m_closeSupported = false;
    Owned<xcb_get_property_reply_t> check(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, m_ewmh._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 0, 1), nullptr));
    auto windows = cardinals(check.get(), XCB_ATOM_WINDOW);
    if (!windows.empty()) {
        // The child window names itself too while its manager lives; a stale property from a
        // manager that died names a window that is gone or says nothing.
        Owned<xcb_get_property_reply_t> own(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, windows.front(), m_ewmh._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 0, 1), nullptr));
        auto named = cardinals(own.get(), XCB_ATOM_WINDOW);
        if (!named.empty() && named.front() == windows.front()) {
            // The destruction of this window is how handle() notices the manager's end. The
            // request is checked because the window can vanish between the read and this line; the
            // error then leaves m_windowManager empty.
            std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            auto selected = xcb_change_window_attributes_checked(m_connection, windows.front(), XCB_CW_EVENT_MASK, &events);
            if (Owned<xcb_generic_error_t> error { xcb_request_check(m_connection, selected) }; !error)
                m_windowManager = windows.front();
        }
    }
    if (m_windowManager) {
        // Not every manager takes close requests; without the atom requestTerminate() writes to
        // the windows themselves.
        Owned<xcb_get_property_reply_t> supported(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, m_root, m_ewmh._NET_SUPPORTED, XCB_ATOM_ATOM, 0, 1024), nullptr));
        auto atoms = cardinals(supported.get(), XCB_ATOM_ATOM);
        m_closeSupported = std::find(atoms.begin(), atoms.end(), m_ewmh._NET_CLOSE_WINDOW) != atoms.end();
        if (!had)
            log("an EWMH window manager runs on " + m_displayName);
    } else if (had || m_applications.empty()) {
        log("no EWMH window manager runs on " + m_displayName + ": its windows are not listed, activated, hidden or closed until one does");
    }
}

// True, with a line in the log, when the action cannot be done. The callers test it last, so
// nothing is logged for an action that was already ruled out for another reason.
bool X11Workspace::needsWindowManager(const char* action) const
{
    if (m_windowManager)
        return false;
    log(std::string("cannot ") + action + ": no EWMH window manager runs on " + m_displayName);
    return true;
}

// ---- the client list and the windows ----

void X11Workspace::refreshClientList()
{
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, m_ewmh._NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, maximumWindows), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) {
        // No manager keeps a list: the windows known stay until they are destroyed.
        return;
    }
    if (reply->bytes_after > 0)
        log("the client list holds more than " + std::to_string(maximumWindows) + " windows; the rest are left out");
    auto listed = cardinals(reply.get(), XCB_ATOM_WINDOW);
    // Windows not yet known, each once even if the list repeats it. Panels and windows without a
    // usable name do not stay in m_windows, so they count as new and are read again when the list
    // changes.
    std::vector<xcb_window_t> fresh;
    for (auto window : listed) {
        if (!m_windows.contains(window) && std::find(fresh.begin(), fresh.end(), window) == fresh.end())
            fresh.push_back(window);
    }
    // A window left out of the list has gone only once it is withdrawn (no WM_STATE, or
    // Withdrawn). A manager that starts lists nothing at first and then the windows it takes
    // over; their applications do not end and launch again meanwhile.
    std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> unlisted;
    // The WM_STATE requests go out together before the replies are read. The windows are gathered
    // in a list of their own because the loop over the replies erases from m_windows.
    for (const auto& [window, known] : m_windows) {
        if (std::find(listed.begin(), listed.end(), window) == listed.end())
            unlisted.emplace_back(window, xcb_get_property(m_connection, 0, window, m_wmState, m_wmState, 0, 2));
    }
    std::vector<xcb_window_t> kept;
    for (const auto& [window, cookie] : unlisted) {
        Owned<xcb_get_property_reply_t> state(xcb_get_property_reply(m_connection, cookie, nullptr));
        auto states = cardinals(state.get(), m_wmState);
        // A destroyed window answers with an error, which gives no states, so it counts as
        // withdrawn too.
        if (states.empty() || states.front() == withdrawnState)
            m_windows.erase(window);
        else
            kept.push_back(window);
    }
    // The listed windows come first in the manager's order, then the kept ones in their earlier
    // order. With the list A, B, A, an earlier order C, B, D, and C kept but D withdrawn, the
    // result is A, B, C.
    auto previousOrder = m_clientOrder;
    m_clientOrder.clear();
    for (auto window : listed) {
        if (std::find(m_clientOrder.begin(), m_clientOrder.end(), window) == m_clientOrder.end())
            m_clientOrder.push_back(window);
    }
    for (auto window : previousOrder) {
        if (std::find(kept.begin(), kept.end(), window) != kept.end())
            m_clientOrder.push_back(window);
    }
    // regroup() needs the keys of the fresh windows and refreshActive() needs the applications'
    // windows, so these calls keep this order.
    readWindows(fresh);
    regroup();
    refreshActive();
}

// Reads what groups a window and whether it is iconic, all requests first and the replies
// after, so a list of windows costs one round trip.
void X11Workspace::readWindows(const std::vector<xcb_window_t>& windows)
{
    // Callers run regroup() afterwards, as this can take windows out of m_windows that an
    // application still lists.
    struct Pending {
        xcb_window_t window;
        xcb_void_cookie_t select;
        xcb_get_property_cookie_t wmClass, pid, machine, state, type, protocols;
    };
    std::vector<Pending> pending;
    // Events are selected ahead of the property reads. The server handles a client's requests in
    // order, so a change made after a read raises an event, and a failed selection tells that the
    // window has gone.
    std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (auto window : windows) {
        Pending request { window, xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &events),
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 128),
            xcb_get_property(m_connection, 0, window, m_ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(m_connection, 0, window, m_wmClientMachine, XCB_ATOM_ANY, 0, 64),
            xcb_get_property(m_connection, 0, window, m_wmState, m_wmState, 0, 2),
            xcb_get_property(m_connection, 0, window, m_ewmh._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 16),
            xcb_get_property(m_connection, 0, window, m_ewmh.WM_PROTOCOLS, XCB_ATOM_ATOM, 0, 32) };
        pending.push_back(request);
    }
    for (const auto& request : pending) {
        // The replies are all fetched before the first continue, as an uncollected one would stay
        // in xcb's memory.
        Owned<xcb_generic_error_t> selectError(xcb_request_check(m_connection, request.select));
        Owned<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(m_connection, request.wmClass, nullptr));
        Owned<xcb_get_property_reply_t> pid(xcb_get_property_reply(m_connection, request.pid, nullptr));
        Owned<xcb_get_property_reply_t> machine(xcb_get_property_reply(m_connection, request.machine, nullptr));
        Owned<xcb_get_property_reply_t> state(xcb_get_property_reply(m_connection, request.state, nullptr));
        Owned<xcb_get_property_reply_t> type(xcb_get_property_reply(m_connection, request.type, nullptr));
        Owned<xcb_get_property_reply_t> protocols(xcb_get_property_reply(m_connection, request.protocols, nullptr));
        if (selectError) {
            // Gone before it could be read.
            m_windows.erase(request.window);
            std::erase(m_clientOrder, request.window);
            continue;
        }
        auto types = cardinals(type.get(), XCB_ATOM_ATOM);
        bool isPanel = std::any_of(types.begin(), types.end(), [this](std::uint32_t atom) {
            return atom == m_ewmh._NET_WM_WINDOW_TYPE_DOCK || atom == m_ewmh._NET_WM_WINDOW_TYPE_DESKTOP;
        });
        if (isPanel) {
            m_windows.erase(request.window);
            std::erase(m_clientOrder, request.window);
            continue;
        }
        // Built afresh except for focusSerial: it is not on the server, and losing it would make
        // mostRecentWindow() forget the order of use.
        Window window;
        if (auto known = m_windows.find(request.window); known != m_windows.end())
            window.focusSerial = known->second.focusSerial;
        window.id = request.window;
        if (wmClass && wmClass->format == 8) {
            // WM_CLASS holds two texts, each ended by a NUL: the instance, then the class. From
            // editor NUL Editor NUL, split is 6, the instance is editor and the rest, less its
            // last NUL, is Editor. Without a NUL the whole text is the instance and the class
            // stays empty.
            auto length = static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get()));
            std::string text(static_cast<const char*>(xcb_get_property_value(wmClass.get())), length);
            auto split = text.find('\0');
            std::string instance = text.substr(0, split);
            std::string className = split == std::string::npos ? "" : text.substr(split + 1);
            while (!className.empty() && className.back() == '\0')
                className.pop_back();
            if (isUsableClass(instance))
                window.instance = instance;
            if (isUsableClass(className))
                window.className = className;
        }
        auto pids = cardinals(pid.get(), XCB_ATOM_CARDINAL);
        auto host = propertyText(machine.get());
        // A pid means something only on this machine, and only while that process lives.
        bool local = !host || *host == m_hostName || *host == "localhost";
        // 0 and 1 are refused, and numbers from firstMadeUpPid up are reserved for applications
        // without a usable pid, so a window cannot claim one of those.
        if (!pids.empty() && local && pids.front() > 1 && pids.front() < static_cast<std::uint32_t>(firstMadeUpPid)
            && processExists(static_cast<pid_t>(pids.front())))
            window.pid = static_cast<pid_t>(pids.front());
        auto states = cardinals(state.get(), m_wmState);
        window.iconic = !states.empty() && states.front() == iconicState;
        auto supported = cardinals(protocols.get(), XCB_ATOM_ATOM);
        window.closable = std::find(supported.begin(), supported.end(), m_wmDeleteWindow) != supported.end();
        window.key = keyFor(window);
        if (window.key.empty()) {
            m_windows.erase(request.window);
            std::erase(m_clientOrder, request.window);
            continue;
        }
        m_windows[request.window] = std::move(window);
    }
}

// Ids are put in lower case and programs cut to their file name, and keyFor() does the same to
// what it looks up. Startup classes are compared as they are written.
void X11Workspace::rebuildMatchers()
{
    m_byStartupClass.clear();
    m_byLowercaseId.clear();
    m_byProgram.clear();
    for (const auto& [id, entry] : m_index.entries()) {
        if (entry.startupWMClass)
            m_byStartupClass.emplace(*entry.startupWMClass, id);
        m_byLowercaseId.emplace(base::asciiLowercase(id), id);
        if (!entry.command.empty())
            m_byProgram.emplace(baseName(entry.command.front()), id);
    }
}

// Goes from an entry's StartupWMClass to an id equal but for case, then to the name of the running
// program. Class and instance both go through one step before the next begins: with class Editor,
// an entry id editor and another entry whose StartupWMClass is the window's instance, the other
// entry wins.
std::string X11Workspace::keyFor(const Window& window) const
{
    for (const auto* name : { &window.className, &window.instance }) {
        if (name->empty())
            continue;
        if (auto found = m_byStartupClass.find(*name); found != m_byStartupClass.end())
            return found->second;
    }
    for (const auto* name : { &window.className, &window.instance }) {
        if (name->empty())
            continue;
        if (auto found = m_byLowercaseId.find(base::asciiLowercase(*name)); found != m_byLowercaseId.end())
            return found->second;
    }
    if (window.pid) {
        if (auto executable = executableOf(*window.pid)) {
            if (auto found = m_byProgram.find(baseName(*executable)); found != m_byProgram.end())
                return found->second;
        }
    }
    // Without an entry the window stands for itself by its class; without a class it cannot
    // be named and is left out.
    return window.className.empty() ? window.instance : window.className;
}

X11Workspace::Application* X11Workspace::application(ProcessId pid)
{
    auto found = m_applications.find(pid);
    return found == m_applications.end() ? nullptr : &found->second;
}

// The entry gives path, name and command; without one the key serves as the name. For a real
// process the executable read from /proc replaces the command's program. Only launch() passes a
// launchDate, since the start of an application found by its windows is not known here.
void X11Workspace::addToWorkspace(const Application& application, std::optional<double> launchDate)
{
    Process process;
    process.pid = application.pid;
    process.bundleIdentifier = application.key;
    const auto* entry = application.entryId ? m_index.entry(*application.entryId) : nullptr;
    if (entry) {
        process.bundlePath = entry->path;
        process.name = entry->name;
        process.executablePath = entry->command.empty() ? "" : entry->command.front();
    } else {
        process.name = application.key;
    }
    if (application.pid < firstMadeUpPid) {
        if (auto executable = executableOf(application.pid))
            process.executablePath = *executable;
    }
    process.iconPath = iconFor(application.entryId);
    process.activationPolicy = ActivationPolicy::Regular;
    process.launchDate = launchDate;
    m_system.workspace().addApplication(std::move(process));
}

std::optional<std::string> X11Workspace::iconFor(const std::optional<std::string>& entryId)
{
    const auto* entry = entryId ? m_index.entry(*entryId) : nullptr;
    if (!entry || !entry->icon)
        return std::nullopt;
    return m_icons.icon(*entry->icon);
}

// Asks again for the icons of applications with an entry, and tells the workspace only where the
// path differs from the one it has.
void X11Workspace::iconsReady()
{
    for (const auto& [pid, application] : m_applications) {
        const auto* entry = application.entryId ? m_index.entry(*application.entryId) : nullptr;
        if (!entry)
            continue;
        const auto* process = m_system.workspace().runningProcess(pid);
        auto icon = iconFor(application.entryId);
        if (process && icon != process->iconPath)
            m_system.workspace().applicationDidChange(pid, entry->name, icon);
    }
    afterChange();
}

// Groups the windows by key, gives each running application its group, ends those left without
// one, then adds an application for each group still unclaimed. With nothing changed, a second run
// tells the workspace nothing.
void X11Workspace::regroup()
{
    std::map<std::string, std::vector<xcb_window_t>> groups;
    // The map sorts by key; this list keeps the order in which the keys first appear in
    // m_clientOrder, and new applications are added in that order.
    std::vector<std::string> order;
    for (auto window : m_clientOrder) {
        auto found = m_windows.find(window);
        if (found == m_windows.end())
            continue;
        auto& group = groups[found->second.key];
        if (group.empty())
            order.push_back(found->second.key);
        group.push_back(window);
    }

    // Applications whose windows have all gone end, unless they were started here and have not
    // shown one yet.
    std::vector<ProcessId> ended;
    // Applications are matched by key alone, so one started by launch() takes the windows of its
    // entry even if they report another pid. Claimed groups are erased, and what remains is new.
    for (auto& [pid, application] : m_applications) {
        auto group = groups.find(application.key);
        if (group == groups.end()) {
            application.windows.clear();
            if (!application.launching)
                ended.push_back(pid);
            continue;
        }
        application.windows = std::move(group->second);
        application.launching = false;
        groups.erase(group);
    }
    // Done outside the loop over m_applications, which must not lose entries while it runs, and
    // before new ones are added, so the map has let go of a pid when the same process comes back
    // under another key.
    for (auto pid : ended) {
        m_applications.erase(pid);
        // Otherwise refreshActive() would later report an ended application as the one that lost
        // the focus.
        if (m_active == pid)
            m_active.reset();
        m_system.workspace().end(pid);
    }

    for (const auto& key : order) {
        auto group = groups.find(key);
        if (group == groups.end())
            continue;
        Application application;
        application.key = key;
        if (m_index.entry(key))
            application.entryId = key;
        application.windows = group->second;
        std::optional<pid_t> realPid;
        for (auto window : application.windows) {
            const auto& known = m_windows.at(window);
            if (known.pid) {
                realPid = known.pid;
                break;
            }
        }
        // One process can show windows of two keys. If 4200 owns windows Mail and Notes, the first
        // group gets 4200 and the second a made-up number, as a pid stands for one application
        // only.
        bool taken = realPid && (m_applications.contains(*realPid) || m_system.workspace().runningProcess(*realPid));
        application.pid = realPid && !taken ? *realPid : m_nextMadeUpPid++;
        auto pid = application.pid;
        auto& added = m_applications.emplace(pid, std::move(application)).first->second;
        // A made-up pid has no process to watch; such an application ends with its last window.
        if (pid < firstMadeUpPid)
            watchProcess(added, pid);
        addToWorkspace(added, std::nullopt);
    }

    for (auto& [pid, application] : m_applications)
        refreshHidden(application);
}

// Hidden means that there are windows and all are iconic: with two of three iconic the application
// is shown. at() relies on application.windows holding only ids found in m_windows, which
// regroup() has just ensured.
void X11Workspace::refreshHidden(Application& application)
{
    bool hidden = !application.windows.empty() && std::all_of(application.windows.begin(), application.windows.end(), [this](xcb_window_t window) {
        return m_windows.at(window).iconic;
    });
    if (hidden == application.hidden)
        return;
    application.hidden = hidden;
    m_system.workspace().applicationSetHidden(application.pid, hidden);
}

// The serial rises even when the application stays the same, so a move between two of its windows
// updates mostRecentWindow() without a notice to the workspace. An active window that is not
// known, such as a panel, leaves no owner, and the former application is reported as deactivated.
void X11Workspace::refreshActive()
{
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, m_ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 0, 1), nullptr));
    auto windows = cardinals(reply.get(), XCB_ATOM_WINDOW);
    std::optional<ProcessId> owner;
    if (!windows.empty()) {
        if (auto window = m_windows.find(windows.front()); window != m_windows.end()) {
            window->second.focusSerial = ++m_focusSerial;
            for (const auto& [pid, application] : m_applications) {
                if (std::find(application.windows.begin(), application.windows.end(), windows.front()) != application.windows.end())
                    owner = pid;
            }
        }
    }
    if (owner == m_active)
        return;
    auto previous = m_active;
    m_active = owner;
    if (owner)
        m_system.workspace().applicationDidActivate(*owner);
    else if (previous)
        m_system.workspace().applicationDidDeactivate(*previous);
}

// The stream_descriptor takes ownership of the descriptor and closes it. If there is none, the
// application is not watched and is left to end with its windows.
void X11Workspace::watchProcess(Application& application, pid_t pid)
{
    int descriptor = base::processEndDescriptor(pid);
    if (descriptor < 0)
        return;
    application.processEnd = std::make_shared<boost::asio::posix::stream_descriptor>(m_context, descriptor);
    application.processEnd->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, pid, alive = m_alive](const boost::system::error_code& error) {
        if (!*alive || error)
            return;
        processEnded(pid);
        afterChange();
    });
}

// Reached only from the wait that watchProcess() sets up, so processEnd is set here. regroup() may
// have ended the application while the handler was queued; it is then not found.
void X11Workspace::processEnded(ProcessId pid)
{
    auto* ended = application(pid);
    if (!ended)
        return;
    ended->processEnd->close();
    ended->processEnd.reset();
    // No window will come from a program that ended before showing one; with the flag cleared,
    // regroup() can end the application.
    ended->launching = false;
    // Its windows go with its connection; those of other processes of the application stay.
    std::erase_if(m_windows, [pid](const auto& entry) { return entry.second.pid == pid; });
    std::erase_if(m_clientOrder, [this](xcb_window_t window) { return !m_windows.contains(window); });
    regroup();
}

// ---- actions ----

std::optional<xcb_window_t> X11Workspace::mostRecentWindow(const Application& application) const
{
    // On a tie the earlier window stays: serials 0, 7, 3 give the second window, and 0, 0 the
    // first. None comes back only for an application without windows.
    std::optional<xcb_window_t> best;
    std::uint64_t bestSerial = 0;
    for (auto window : application.windows) {
        auto serial = m_windows.at(window).focusSerial;
        if (!best || serial > bestSerial) {
            best = window;
            bestSerial = serial;
        }
    }
    return best;
}

void X11Workspace::requestActive(xcb_window_t window)
{
    xcb_window_t current = XCB_WINDOW_NONE;
    if (m_active) {
        if (auto* active = application(*m_active); active && !active->windows.empty())
            current = *mostRecentWindow(*active);
    }
    // Sent as a pager would: the person asked for it, so no focus-stealing rule holds it back.
    xcb_ewmh_request_change_active_window(&m_ewmh, m_screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, current);
}

// True means that the request was sent, not that the window came forward; that shows when
// _NET_ACTIVE_WINDOW changes and refreshActive() runs.
bool X11Workspace::activate(ProcessId pid, std::uint32_t, std::optional<ProcessId>)
{
    auto* target = application(pid);
    if (!target || target->windows.empty() || needsWindowManager("activate a window"))
        return false;
    auto window = *mostRecentWindow(*target);
    // Mapping an iconic window asks the manager for its normal state. Only the target window is
    // tested, but all of the application's windows are mapped.
    if (m_windows.at(window).iconic) {
        for (auto each : target->windows)
            xcb_map_window(m_connection, each);
    }
    requestActive(window);
    xcb_flush(m_connection);
    // Asking for the active window again changes nothing on the server, so nothing would be
    // heard: the workspace is told here.
    if (m_active == pid)
        m_system.workspace().applicationDidActivate(pid);
    return true;
}

// The message goes to the root with both substructure masks, which is where a window manager
// listens. The hidden flag is not touched here: it follows once the manager has changed WM_STATE
// and refreshHidden() has run.
bool X11Workspace::hide(ProcessId pid)
{
    auto* target = application(pid);
    if (!target || target->hidden || target->windows.empty() || needsWindowManager("hide windows"))
        return false;
    for (auto window : target->windows) {
        if (m_windows.at(window).iconic)
            continue;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_wmChangeState;
        message.data.data32[0] = iconicState;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    }
    xcb_flush(m_connection);
    return true;
}

bool X11Workspace::unhide(ProcessId pid)
{
    auto* target = application(pid);
    if (!target || !target->hidden || needsWindowManager("show windows"))
        return false;
    for (auto window : target->windows)
        xcb_map_window(m_connection, window);
    // The dereference holds because hidden is set only for an application that has windows, and
    // regroup() brings the flag up to date.
    requestActive(*mostRecentWindow(*target));
    xcb_flush(m_connection);
    return true;
}

// True means that at least one window was asked to close. The program may still refuse, and no
// signal is sent to it.
bool X11Workspace::requestTerminate(ProcessId pid)
{
    auto* target = application(pid);
    if (!target || target->windows.empty())
        return false;
    bool asked = false;
    for (auto window : target->windows) {
        if (m_windowManager && m_closeSupported) {
            xcb_ewmh_request_close_window(&m_ewmh, m_screen, window, XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
            asked = true;
        } else if (m_windows.at(window).closable) {
            xcb_client_message_event_t message {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = m_ewmh.WM_PROTOCOLS;
            message.data.data32[0] = m_wmDeleteWindow;
            message.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty event mask the message goes to the client that created the window.
            xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            asked = true;
        }
    }
    if (!asked)
        log("cannot close " + target->key + ": no window manager to ask, and its windows take no close request");
    xcb_flush(m_connection);
    return asked;
}

bool X11Workspace::launches(const std::string& path) const
{
    return m_index.entryAtPath(path) != nullptr;
}

// Starts the entry at path, or returns the pid of the application that already stands for it;
// configuration is not used in that case.
base::Result<ProcessId> X11Workspace::launch(const std::string& path, std::uint32_t options, LaunchConfiguration configuration, LaunchOrigin)
{
    const auto* entry = m_index.entryAtPath(path);
    if (!entry)
        return base::Error::make("no desktop entry at " + path);
    bool comesForward = !(options & (LaunchOptions::WithoutActivation | LaunchOptions::AndHide));
    for (auto& [pid, running] : m_applications) {
        if (running.key != entry->id)
            continue;
        // An application still launching has no window to bring forward, but its pid is returned
        // all the same, so two quick launches start one program.
        if (comesForward && !running.windows.empty()) {
            if (running.hidden)
                unhide(pid);
            else
                activate(pid, ActivationOptions::IgnoringOtherApps, std::nullopt);
        }
        return pid;
    }
    if (entry->terminal)
        return base::Error::make(entry->id + " runs in a terminal, which this desktop does not open");
    // The entry's own command; what the caller adds is passed after it, as arguments only.
    auto arguments = entry->command;
    for (const auto& argument : configuration.arguments)
        arguments.push_back(argument);
    auto environment = configuration.environment;
    // Set last, so the program gets the display watched here whatever the caller's environment
    // says.
    environment["DISPLAY"] = m_displayName;
    auto started = runProgram(arguments, entry->workingDirectory, environment);
    if (!started)
        return started.error();
    auto pid = static_cast<ProcessId>(*started);
    if (m_applications.contains(pid) || m_system.workspace().runningProcess(pid))
        return base::Error::make("the pid of the started program is already taken");
    Application application;
    application.pid = pid;
    application.key = entry->id;
    application.entryId = entry->id;
    // Without this flag the next regroup() would end the application, as it has no window yet. The
    // first window with its key, or the end of the process, clears it.
    application.launching = true;
    auto& added = m_applications.emplace(pid, std::move(application)).first->second;
    watchProcess(added, pid);
    addToWorkspace(added, platform::RunLoop::main().now());
    return pid;
}

std::optional<std::string> X11Workspace::applicationPath(const std::string& bundleIdentifier) const
{
    if (const auto* entry = m_index.entry(bundleIdentifier))
        return entry->path;
    return std::nullopt;
}

std::optional<std::string> X11Workspace::iconForFile(const std::string& path) const
{
    // A path without a desktop entry gives none; an entry for which m_icons has no icon gets the
    // generic one.
    const auto* entry = m_index.entryAtPath(path);
    if (!entry)
        return std::nullopt;
    if (entry->icon) {
        if (auto icon = m_icons.icon(*entry->icon))
            return icon;
    }
    return m_system.catalog().genericApplicationIcon();
}

// ---- the keyboard ----

std::uint16_t X11Workspace::numLockMask()
{
    constexpr xcb_keysym_t numLock = 0xff7f;
    std::uint16_t mask = 0;
    Owned<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_keySymbols, numLock));
    if (!mapping || !codes)
        return 0;
    // The reply is eight rows, one for each modifier, of keycodes_per_modifier codes, with 0 for
    // an empty place. With 4 in a row, a Num Lock key at index 16 is in row 4, Mod2, and gives 1
    // << 4, which is 16.
    const auto* keys = xcb_get_modifier_mapping_keycodes(mapping.get());
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int index = 0; index < mapping->keycodes_per_modifier; ++index) {
            auto key = keys[modifier * mapping->keycodes_per_modifier + index];
            for (const auto* code = codes.get(); key != 0 && *code != XCB_NO_SYMBOL; ++code) {
                if (*code == key)
                    mask |= static_cast<std::uint16_t>(1 << modifier);
            }
        }
    }
    return mask;
}

void X11Workspace::grab(const HotKey& hotKey, bool on)
{
    auto symbol = KeyMapping::keySymbol(hotKey.keyCode);
    if (!symbol) {
        log("the shortcut's key " + std::to_string(hotKey.keyCode) + " has no X key; it is not grabbed");
        return;
    }
    if (!on) {
        // Another registration of the same combination keeps the grab.
        for (const auto& other : m_hotKeys) {
            if (other.keyCode == hotKey.keyCode && other.modifiers == hotKey.modifiers)
                return;
        }
    }
    Owned<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_keySymbols, *symbol));
    if (!codes)
        return;
    // A grab matches the modifier state exactly, so a single one would miss while Caps Lock or Num
    // Lock is on. For Command and Tab, with Num Lock on 16, the masks are 64, 66, 80 and 82.
    // Without a Num Lock bit the variants repeat, which the server accepts from the same client.
    auto modifiers = KeyMapping::modifierMask(hotKey.modifiers);
    auto numLock = numLockMask();
    const std::uint16_t variants[] = { 0, lockMask, numLock, static_cast<std::uint16_t>(lockMask | numLock) };
    std::vector<xcb_void_cookie_t> cookies;
    // One symbol can sit on several key codes; the list ends with XCB_NO_SYMBOL.
    for (const auto* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
        for (auto variant : variants) {
            if (on)
                cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers | variant, *code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            else
                xcb_ungrab_key(m_connection, *code, m_root, modifiers | variant);
        }
    }
    bool refused = false;
    // Read after the grabs have all been sent, and to the end even after a refusal, since each
    // checked request keeps its result until it is fetched.
    for (auto cookie : cookies) {
        if (Owned<xcb_generic_error_t> error { xcb_request_check(m_connection, cookie) })
            refused = true;
    }
    if (refused)
        log("another program holds the shortcut (key " + std::to_string(hotKey.keyCode) + "); it may not reach the switcher");
    xcb_flush(m_connection);
}

void X11Workspace::keyPressed(const xcb_key_press_event_t& event)
{
    // Column 0 is the key without Shift, the form the key table holds; Shift itself is passed on
    // in the flags.
    auto symbol = xcb_key_symbols_get_keysym(m_keySymbols, event.detail, 0);
    auto keyCode = KeyMapping::keyCode(symbol);
    if (!keyCode)
        return;
    // Takes out what the grab variants added: state 82 less 2 and 16 is 64, Command alone.
    auto flags = KeyMapping::modifierFlags(static_cast<std::uint16_t>(event.state & ~(lockMask | numLockMask())));
    m_system.keyboard().press(*keyCode, flags);
}

} // namespace desktop::x11
