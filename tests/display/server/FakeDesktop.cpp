// A stand-in system behind the display, for the browser tests: a dozen applications, a
// switcher bar shaped like Vantory's, its context bar after a press of 0.2 s, and Vantory's
// button in the Control Strip. Every command it gets is printed as one line
// "command: {...}" on standard output, after the line "address: URL".
#include <utility>

#include "desktop/display/Display.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// An application of the fake system. It is running exactly when `pid` is set, and `icon` stays
// empty when no icon file was found.
struct App {
    std::string identifier;
    std::string name;
    std::string icon;
    std::optional<int> pid;
    bool hidden { false };
    bool pinned { false };
};

constexpr int vantoryPid = 100;
// Switcher entries take two view ids each from here up, one for the item and one for its image:
// the entry at index 3 has 1006 and 1007. The fixed ids must stay below this number, or entryAt()
// would take them for entries.
constexpr int itemViewBase = 1000;
// This id and the next three are written into the trees and compared again in tap(), so both sides
// have to use the constants.
constexpr int controlStripButton = 71;
constexpr int contextStar = 54;
constexpr int contextTitle = 57;
constexpr int contextCommands = 60;
// In seconds. The switcher's tree announces it to the page and touchPhase() sets its timer by it,
// so the two agree.
constexpr double holdDuration = 0.2;
// One bit per modifier, so they can be combined: shift and option together are 0xA0000.
const std::map<std::string, std::uint64_t> modifierFlags { { "shift", 0x20000 }, { "control", 0x40000 }, { "option", 0x80000 }, { "command", 0x100000 } };

// `file` and `name` are left out when empty, so a reader can tell which source the image has by
// which key is there.
json image(const std::string& file, const std::string& name, bool isTemplate)
{
    json value { { "valid", true }, { "width", isTemplate ? 18.0 : 128.0 }, { "height", isTemplate ? 18.0 : 128.0 }, { "template", isTemplate } };
    if (!file.empty())
        value["file"] = file;
    if (!name.empty())
        value["name"] = name;
    return value;
}

// The children are a list, not a json value: a braced list of one node would otherwise make
// that node itself the value under Clang (brace elision picks the copy constructor).
json node(int id, const std::string& kind, json properties, std::vector<json> children = {})
{
    // Converting the vector gives a JSON array even when it is empty, so "children" is never null.
    return { { "id", id }, { "kind", kind }, { "properties", std::move(properties) }, { "children", json(std::move(children)) } };
}

// Holds the pretended system in plain members. state() builds a full snapshot from them, and
// command() changes them and then calls didChange(), which makes the Display ask for a new
// snapshot. There is no lock: main() runs the context on one thread, and the hold timer's handler
// runs there too.
class FakeDesktop {
public:
    FakeDesktop(boost::asio::io_context& context, const std::string& root, bool withAlert, bool withWindow)
        : m_holdTimer(context)
    {
        static const std::vector<std::pair<std::string, std::string>> names {
            { "editor", "Editor" }, { "browser", "Browser" }, { "notes", "Notes" }, { "terminal", "Terminal" },
            { "mail", "Mail" }, { "music", "Music" }, { "photos", "Photos" }, { "calendar", "Calendar" },
            { "calculator", "Calculator" }, { "maps", "Maps" }, { "chat", "Chat" }, { "files", "Files" },
        };
        for (const auto& [key, name] : names) {
            // The page can only load an icon that exists, so a missing file leaves the path empty
            // and state() reports null for it.
            auto icon = root + "/Applications/" + name + ".app/Contents/Resources/" + key + ".png";
            m_apps.push_back({ "com.example.demo." + key, name, std::filesystem::exists(icon) ? icon : "", std::nullopt });
        }
        // Each launch moves the application to the front, so files gets pid 200, editor gets 204,
        // and editor ends up frontmost.
        for (const char* key : { "files", "mail", "terminal", "browser", "editor" })
            launch("com.example.demo." + std::string(key));
        // Maps is pinned but not running, so the switcher starts with one dimmed entry after the
        // five running ones.
        find("com.example.demo.maps")->pinned = true;
        // The window is scenery: tap() knows none of its view ids, so touching it is printed and
        // acknowledged but changes nothing in the tree.
        if (withWindow)
            m_windows.push_back({ { "pid", vantoryPid },
                { "tree", node(300, "window", { { "title", "Vantory Settings" }, { "contentSize", { { "width", 420.0 }, { "height", 200.0 } } }, { "sheetParent", nullptr } },
                              { node(301, "button", { { "standardWindowButton", "close" }, { "title", "" } }),
                                  node(302, "view", { { "alphaValue", 1.0 } },
                                      { node(303, "textField", { { "stringValue", "Show the switcher with" } }),
                                          node(304, "button", { { "buttonType", 3 }, { "state", 1 }, { "title", "Launch at login" }, { "enabled", true } }),
                                          node(305, "button", { { "buttonType", 7 }, { "state", 0 }, { "title", "Presentation Modes…" }, { "enabled", true } }) }) }) } });
        // An alert stays in the state until an "answer" command with the same pid removes it.
        if (withAlert)
            m_alerts.push_back({ { "id", 1 }, { "pid", vantoryPid }, { "messageText", "Vantory wants to be in the Control Strip" },
                { "informativeText", "Add its button next to the system's?" }, { "buttons", { "Add", "Not Now" } } });
    }

    // Called after each change. It is empty until main() connects it to the Display.
    std::function<void()> changed;

    // Builds everything anew on each call. `catalog` has all applications, `applications` has
    // Vantory and the running ones in order of use, and the two bars appear only while they are
    // shown.
    json state() const
    {
        auto icon = [](const App& app) { return app.icon.empty() ? json(nullptr) : json(app.icon); };
        auto path = [](const App& app) { return "/Applications/" + app.name + ".app"; };
        json catalog = json::array();
        for (const auto& app : m_apps)
            catalog.push_back({ { "bundleIdentifier", app.identifier }, { "name", app.name }, { "bundlePath", path(app) }, { "iconPath", icon(app) } });
        json applications = json::array();
        applications.push_back({ { "pid", vantoryPid }, { "bundleIdentifier", "com.example.vantory" }, { "name", "Vantory" }, { "activationPolicy", "accessory" },
            { "hidden", false }, { "active", false }, { "iconPath", nullptr }, { "bundlePath", "/Applications/Vantory.app" } });
        for (int pid : m_order) {
            // The lookup cannot fail, because `m_order` holds pids of running applications only:
            // quit() removes a pid there before clearing it.
            const auto& app = *byPid(pid);
            applications.push_back({ { "pid", pid }, { "bundleIdentifier", app.identifier }, { "name", app.name }, { "activationPolicy", "regular" },
                { "hidden", app.hidden }, { "active", m_frontmost == pid }, { "iconPath", icon(app) }, { "bundlePath", path(app) } });
        }
        json bars = json::array();
        if (m_switcherShown)
            bars.push_back({ { "pid", vantoryPid }, { "trayIdentifier", "com.example.vantory.applist" }, { "placement", 0 }, { "minimized", false }, { "tree", switcherTree() } });
        // The context bar comes after the switcher bar and does not replace it, so both can be in
        // the list.
        if (m_contextFor)
            bars.push_back({ { "pid", vantoryPid }, { "trayIdentifier", "com.example.vantory.context.bar" }, { "placement", 0 }, { "minimized", false }, { "tree", contextTree() } });
        json trayItems = json::array();
        trayItems.push_back({ { "pid", vantoryPid }, { "identifier", "com.example.vantory.controlStrip" }, { "present", true },
            { "tree", node(70, "customItem", { { "identifier", "com.example.vantory.controlStrip" } },
                          { node(controlStripButton, "button", { { "alphaValue", 1.0 }, { "bordered", true }, { "buttonType", 7 }, { "enabled", true }, { "state", 0 }, { "title", "" },
                                                                   { "accessibilityTitle", "Vantory" }, { "image", image("", "NSTouchBarListViewTemplate", true) }, { "alternateImage", nullptr },
                                                                   { "gestureRecognizers", { { { "kind", "press" }, { "minimumPressDuration", 0.5 } } } } }) }) } });
        return { { "sequence", m_sequence }, { "applications", applications }, { "catalog", catalog },
            { "frontmost", m_frontmost ? json(*m_frontmost) : json(nullptr) }, { "menuBarOwner", m_frontmost ? json(*m_frontmost) : json(nullptr) },
            { "modifierFlags", m_modifierFlags }, { "bars", bars }, { "trayItems", trayItems },
            { "controlStrip", { { "pid", m_controlStripPid }, { "trayIdentifiers", { "com.example.vantory.controlStrip" } } } },
            { "windows", m_windows }, { "alerts", m_alerts } };
    }

    // Carries out one command from the page. Known verbs answer ok and report a change even when
    // they had no effect, such as launching an unknown application. An unknown verb returns an
    // error earlier and leaves the sequence number alone.
    json command(const json& command)
    {
        // Printed before anything else happens, and std::endl flushes, so a test reading the
        // output sees the line at once.
        std::cout << "command: " << command.dump() << std::endl;
        auto verb = command.value("verb", std::string());
        auto app = command.value("app", std::string());
        json result { { "ok", true } };
        if (verb == "launch") {
            launch(app);
        } else if (verb == "activate") {
            // An application that is not running has no pid to bring forward; it is left as it is,
            // and not launched.
            if (auto* found = find(app); found && found->pid)
                activate(*found->pid);
        } else if (verb == "hide") {
            if (auto* found = find(app))
                found->hidden = true;
        } else if (verb == "quit") {
            quit(app);
        } else if (verb == "hold") {
            // A hold replaces the earlier set instead of adding to it, so holding shift after
            // option leaves shift alone.
            m_modifierFlags = 0;
            auto list = command.value("modifiers", std::string());
            for (const auto& [name, flag] : modifierFlags) {
                // The list is searched for each name as a piece of text, so any separator between
                // the names will do.
                if (list.find(name) != std::string::npos)
                    m_modifierFlags |= flag;
            }
        } else if (verb == "release") {
            m_modifierFlags = 0;
        } else if (verb == "key") {
            if (command.value("combo", std::string()) == "cmd+shift+space")
                m_switcherShown = !m_switcherShown;
        } else if (verb == "touch") {
            // The page names the view exactly by viewId.
            auto phase = command.value("phase", std::string());
            // Without a phase the command is a complete tap. With one, the press is spread over
            // several commands and its length matters.
            if (phase.empty())
                tap(command.value("viewId", 0), command.value("x", 0.0));
            else
                touchPhase(command.value("viewId", 0), phase, command.value("x", 0.0));
        } else if (verb == "answer") {
            // Removes all alerts of the given process, whichever button was chosen. If the command
            // has no pid, 0 is compared, which matches none of them.
            json kept = json::array();
            for (const auto& alert : m_alerts) {
                if (alert["pid"] != command.value("pid", 0))
                    kept.push_back(alert);
            }
            m_alerts = std::move(kept);
        } else if (verb == "restart-control-strip") {
            // A restarted process has a new pid, and that is how the change shows in the state.
            ++m_controlStripPid;
        } else if (verb == "login" || verb == "power-off") {
        } else {
            // Leaving here skips didChange(), so no new state is sent.
            return { { "error", "unknown command: " + verb } };
        }
        didChange();
        return result;
    }

private:
    App* find(const std::string& identifier)
    {
        auto found = std::find_if(m_apps.begin(), m_apps.end(), [&](const App& app) { return app.identifier == identifier; });
        return found == m_apps.end() ? nullptr : &*found;
    }
    const App* byPid(int pid) const
    {
        // An empty pid is unequal to any number, so applications that are not running are never
        // found.
        auto found = std::find_if(m_apps.begin(), m_apps.end(), [&](const App& app) { return app.pid == pid; });
        return found == m_apps.end() ? nullptr : &*found;
    }
    // Casting const away is allowed because this overload is only reachable on an object that is
    // not const.
    App* byPid(int pid) { return const_cast<App*>(std::as_const(*this).byPid(pid)); }

    void launch(const std::string& identifier)
    {
        auto* app = find(identifier);
        if (!app)
            return;
        // An application that already runs keeps its pid and is only brought forward.
        if (!app->pid)
            app->pid = m_nextPid++;
        activate(*app->pid);
    }
    // Makes `pid` the most recent. It is erased before it is appended, so it is in the list once.
    // The pid must belong to a running application, because the lookup below is not checked.
    void activate(int pid)
    {
        std::erase(m_order, pid);
        m_order.push_back(pid);
        m_frontmost = pid;
        byPid(pid)->hidden = false;
    }
    void quit(const std::string& identifier)
    {
        auto* app = find(identifier);
        if (!app || !app->pid)
            return;
        std::erase(m_order, *app->pid);
        // The pid has left `m_order` by now, so the last one there is the next most recent.
        // Quitting editor at the start brings browser to the front.
        if (m_frontmost == app->pid)
            m_frontmost = m_order.empty() ? std::nullopt : std::optional<int>(m_order.back());
        // Cleared last, as the lines above still need it. A pinned application stays in the
        // switcher, now as one that is not running.
        app->pid.reset();
    }

    // The entries of the switcher: the running applications, most recent last, then the pinned
    // ones that are not running.
    std::vector<const App*> entries() const
    {
        std::vector<const App*> list;
        for (int pid : m_order)
            list.push_back(byPid(pid));
        for (const auto& app : m_apps) {
            if (app.pinned && !app.pid)
                list.push_back(&app);
        }
        return list;
    }

    // Lays out a title 120 wide, a Settings item 50 wide and then the entries, 50 each. `items`
    // gives the geometry and `children` the views, and the two are filled in step, linked by view
    // id.
    json switcherTree() const
    {
        constexpr double titleWidth = 120;
        constexpr double itemWidth = 50;
        constexpr double visibleWidth = 685;
        json items = json::array();
        json children = json::array();
        items.push_back({ { "index", 0 }, { "view", 10 }, { "x", 0.0 }, { "width", titleWidth }, { "height", 30.0 } });
        children.push_back(node(10, "scrubberTextItemView", { { "alphaValue", 1.0 } },
            { node(11, "textField", { { "alphaValue", 0.5 }, { "stringValue", "Vantory" }, { "textColor", "secondaryLabelColor" } }) }));
        items.push_back({ { "index", 1 }, { "view", 12 }, { "x", titleWidth }, { "width", itemWidth }, { "height", 30.0 } });
        children.push_back(node(12, "scrubberImageItemView", { { "alphaValue", 1.0 } },
            { node(13, "imageView", { { "alphaValue", 1.0 }, { "accessibilityTitle", "Settings" }, { "accessibilityRole", "AXButton" }, { "image", image("", "NSSmartBadgeTemplate", true) } }) }));
        auto list = entries();
        for (std::size_t index = 0; index < list.size(); ++index) {
            int view = itemViewBase + 2 * static_cast<int>(index);
            // The extra 1 makes room for the Settings item, so the first entry starts at 170.
            double x = titleWidth + itemWidth * static_cast<double>(index + 1);
            // The title and Settings take positions 0 and 1, which shifts the entries by two.
            items.push_back({ { "index", index + 2 }, { "view", view }, { "x", x }, { "width", itemWidth }, { "height", 30.0 } });
            children.push_back(node(view, "scrubberImageItemView", { { "alphaValue", 1.0 }, { "gestureRecognizers", { { { "kind", "press" }, { "minimumPressDuration", holdDuration } } } } },
                { node(view + 1, "imageView", { { "alphaValue", list[index]->pid ? 1.0 : 0.6 }, { "accessibilityTitle", list[index]->name }, { "accessibilityRole", "AXButton" },
                                                  { "image", image(list[index]->icon, "", false) } }) }));
        }
        // With the six entries at the start this is 470, which fits in 685 and needs no scrolling.
        // With all twelve it is 770, and the scroll offset becomes 85, so the most recent entries
        // on the right stay in view.
        double contentWidth = titleWidth + itemWidth * static_cast<double>(list.size() + 1);
        // All items are marked visible, including those scrolled past the left edge.
        for (auto& item : items)
            item["visible"] = true;
        return node(1, "touchBar", { { "defaultItemIdentifiers", { "com.example.vantory.applist" } }, { "principalItemIdentifier", nullptr } },
            { node(2, "customItem", { { "identifier", "com.example.vantory.applist" } },
                { node(3, "scrubber", { { "alphaValue", 1.0 }, { "items", items }, { "numberOfItems", items.size() }, { "selectedIndex", -1 },
                                          { "scrollOffset", std::max(0.0, contentWidth - visibleWidth) }, { "visibleWidth", visibleWidth }, { "contentWidth", contentWidth },
                                          { "selectionBackgroundStyle", "roundedBackground" }, { "mode", 1 } },
                    children) }) });
    }

    // Needs `m_contextFor` to be set, which state() checks first. The star's state follows
    // `pinned` and the second segment reads Show or Hide according to `hidden`.
    json contextTree() const
    {
        const App& app = *m_contextFor;
        auto fixedSpace = [](int id) { return node(id, "space", { { "identifier", "NSTouchBarItemIdentifierFixedSpaceSmall" } }); };
        return node(50, "touchBar", { { "defaultItemIdentifiers", { "com.example.vantory.context.group" } }, { "principalItemIdentifier", "com.example.vantory.context.group" } },
            { node(51, "groupItem", { { "identifier", "com.example.vantory.context.group" } },
                { node(52, "touchBar", { { "defaultItemIdentifiers", json::array() } },
                    { node(53, "customItem", { { "identifier", "com.example.vantory.context.star" } },
                          { node(contextStar, "button", { { "alphaValue", 1.0 }, { "accessibilityTitle", "Favorite" }, { "bordered", true }, { "buttonType", 3 }, { "enabled", true },
                                                             { "state", app.pinned ? 1 : 0 }, { "title", "" }, { "image", image("", "UnstarTemplate", true) }, { "alternateImage", image("", "StarTemplate", true) } }) }),
                        fixedSpace(55),
                        node(56, "customItem", { { "identifier", "com.example.vantory.context.title" } },
                            { node(contextTitle, "button", { { "alphaValue", 1.0 }, { "bordered", false }, { "buttonType", 7 }, { "enabled", true }, { "state", 0 }, { "title", app.name },
                                                                { "image", image(app.icon, "", false) }, { "imagePosition", 7 } }) }),
                        fixedSpace(58),
                        node(59, "customItem", { { "identifier", "com.example.vantory.context.commands" } },
                            { node(contextCommands, "segmentedControl", { { "alphaValue", 1.0 }, { "selectedSegment", -1 }, { "trackingMode", 2 },
                                                                            { "segments", { { { "label", "Quit" }, { "tag", 0 }, { "width", 80.0 } }, { { "label", app.hidden ? "Show" : "Hide" }, { "tag", 1 }, { "width", 80.0 } } } } }) }) }) }) });
    }

    // Undoes the numbering of switcherTree(): 1006 and 1007 both give index 3, so the item and its
    // image count alike. An id stands for a position, not an application, so after the order
    // changes the same id can mean another one. Ids past the end give null.
    const App* entryAt(int view) const
    {
        if (view < itemViewBase)
            return nullptr;
        auto index = static_cast<std::size_t>((view - itemViewBase) / 2);
        auto list = entries();
        return index < list.size() ? list[index] : nullptr;
    }

    // Acts on a finished tap; `x` matters only for the segmented control. It does not report the
    // change itself, because command() does so afterwards. Views without a behaviour here are
    // ignored.
    void tap(int view, double x)
    {
        if (view == controlStripButton) {
            m_switcherShown = !m_switcherShown;
        } else if (const App* app = entryAt(view)) {
            // Option is tested first, so with option and shift both held the application quits and
            // is not just hidden.
            if (m_modifierFlags & modifierFlags.at("option"))
                quit(app->identifier);
            else if (m_modifierFlags & modifierFlags.at("shift"))
                find(app->identifier)->hidden = true;
            else
                launch(app->identifier);
        } else if (m_contextFor && view == contextStar) {
            // Changing the star leaves the context bar open, unlike the commands and the title,
            // which close it. The application is looked up again because `m_contextFor` points to
            // a const one.
            find(m_contextFor->identifier)->pinned = !m_contextFor->pinned;
        } else if (m_contextFor && view == contextCommands) {
            // Each segment is 80 wide in contextTree(), so 79 quits and 80 hides or shows.
            if (x < 80)
                quit(m_contextFor->identifier);
            else
                find(m_contextFor->identifier)->hidden = !m_contextFor->hidden;
            m_contextFor = nullptr;
        } else if (m_contextFor && view == contextTitle) {
            m_contextFor = nullptr;
        }
    }

    // Tells a tap from a hold. "began" starts the timer, and a phase with another name ends the
    // press. If the timer ran out in between, the hold has already had its effect and no tap
    // follows.
    void touchPhase(int view, const std::string& phase, double x)
    {
        if (phase == "began") {
            m_pressed = view;
            m_held = false;
            // Setting a new expiry cancels a wait left from an earlier press, so two timers never
            // run at once.
            m_holdTimer.expires_after(std::chrono::milliseconds(static_cast<int>(holdDuration * 1000)));
            m_holdTimer.async_wait([this, view](boost::system::error_code error) {
                // Cancelling gives an error, but a handler that was already queued still arrives
                // without one. Comparing with `m_pressed`, which is empty after a release, catches
                // that case.
                if (error || m_pressed != view)
                    return;
                // Set for any view, so a long press on something other than an entry opens nothing
                // and is not taken for a tap either.
                m_held = true;
                if (const App* app = entryAt(view)) {
                    m_contextFor = app;
                    // The timer fires outside command(), so the change has to be reported from
                    // here.
                    didChange();
                }
            });
            return;
        }
        m_holdTimer.cancel();
        bool wasHeld = m_held;
        m_pressed.reset();
        if (!wasHeld)
            tap(view, x);
    }

    void didChange()
    {
        // Raised before the callback, so the state read in response already has the new number.
        ++m_sequence;
        if (changed)
            changed();
    }

    // Filled in the constructor and not resized afterwards, which keeps the pointers from find(),
    // entries() and `m_contextFor` valid.
    std::vector<App> m_apps;
    // The pids of running applications, each once, with the most recently used last.
    std::vector<int> m_order;
    std::optional<int> m_frontmost;
    int m_nextPid { 200 };
    int m_controlStripPid { 101 };
    bool m_switcherShown { true };
    // The application whose context bar is open, or null when there is none.
    const App* m_contextFor { nullptr };
    std::uint64_t m_modifierFlags { 0 };
    json m_alerts = json::array();
    json m_windows = json::array();
    std::int64_t m_sequence { 1 };
    boost::asio::steady_timer m_holdTimer;
    // The view under the finger, empty between presses.
    std::optional<int> m_pressed;
    bool m_held { false };
};

}

int main(int argc, char** argv)
{
    desktop::Display::Options options;
    bool withAlert = false;
    bool withWindow = false;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // Takes the following argument as the value and moves `index` past it, so the loop does
        // not read it as an option.
        auto next = [&]() -> std::string { return index + 1 < argc ? argv[++index] : ""; };
        if (argument == "--root")
            options.root = next();
        else if (argument == "--assets")
            options.assetsDir = next();
        else if (argument == "--port")
            options.port = static_cast<unsigned short>(std::stoi(next()));
        else if (argument == "--token")
            options.token = next();
        else if (argument == "--alert")
            withAlert = true;
        else if (argument == "--window")
            withWindow = true;
        else {
            std::cerr << "usage: display-test-server --root DIR --assets DIR [--port N] [--token T] [--alert] [--window]\n";
            return 2;
        }
    }
    boost::asio::io_context context;
    // Declared before the Display, whose callbacks refer to it, so it is also destroyed after it.
    FakeDesktop fake(context, options.root, withAlert, withWindow);
    desktop::Display display(context, options, [&] { return fake.state(); }, [&](const nlohmann::json& command) { return fake.command(command); });
    // The two need each other, so this link can only be made once both exist.
    fake.changed = [&] { display.stateChanged(); };
    display.start();
    // The address is printed after start(), so a test that waits for this line can connect
    // straight away.
    std::cout << "address: " << display.address() << std::endl;
    boost::asio::signal_set signals(context, SIGINT, SIGTERM);
    // Stopping the context makes run() return, so the program ends through main() and the
    // destructors run.
    signals.async_wait([&](boost::system::error_code, int) { context.stop(); });
    context.run();
    return 0;
}
