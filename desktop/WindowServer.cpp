/*
 * Holds the windows of all processes in one front-to-back order and turns simulated input into
 * events for the processes that own them. The order is the vector itself: the last element is
 * frontmost and is the key window, so ordering a window front or out changes the key window
 * without further bookkeeping. Key presses go to that window, while clicks and drags name a
 * process and view and are checked against the stored trees first. Window ids are unique only
 * within a process, so lookups compare both process and id.
 */
#include "desktop/WindowServer.h"

#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "protocol/InputMessages.h"
#include "protocol/WindowMessages.h"

#include <algorithm>
#include <cctype>

namespace desktop {

namespace {

// Checking the root kind here lets the request handlers store the tree without looking at it
// again.
base::Result<protocol::ViewNode> decodeWindow(nlohmann::json&& json)
{
    auto node = protocol::viewNodeFromJson(std::move(json));
    if (!node)
        return base::Error::make("malformed window tree: " + node.error().message);
    if (node->kind != "window")
        return base::Error::make("a window tree's root must be a window");
    return node;
}

// The keys whose characters the simulated keyboard knows (US layout), by virtual key code.
std::string charactersForKey(std::uint32_t keyCode)
{
    // The key code is the index, so position matters: code 12 gives "q". The empty entry at 10 is
    // a key without a known character and keeps "b" at 11.
    static const char* const letters[] = { "a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "", "b", "q", "w", "e", "r", "y", "t" };
    if (keyCode < std::size(letters))
        return letters[keyCode];
    // Codes from 18 up are sparse and listed singly. An unlisted one gives an empty string, and
    // pressKey still sends its event with the key code.
    switch (keyCode) {
    case 31:
        return "o";
    case 32:
        return "u";
    case 34:
        return "i";
    case 35:
        return "p";
    case 37:
        return "l";
    case 38:
        return "j";
    case 40:
        return "k";
    case 45:
        return "n";
    case 46:
        return "m";
    case 36:
        return "\r";
    case 48:
        return "\t";
    case 49:
        return " ";
    case 51:
        return "\x7f";
    case 53:
        return "\x1b";
    default:
        return {};
    }
}

} // namespace

std::string WindowServer::Window::title() const
{
    // A missing title, or one that is not a string, reads as empty instead of throwing.
    auto found = tree.properties.find("title");
    return found != tree.properties.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<protocol::ViewId> WindowServer::Window::sheetParent() const
{
    auto found = tree.properties.find("sheetParent");
    // A negative number, a string or null counts as no parent. The check also keeps the conversion
    // to a view id below from throwing.
    if (found == tree.properties.end() || !found->is_number_unsigned())
        return std::nullopt;
    return found->get<protocol::ViewId>();
}

WindowServer& WindowServer::install(System& system)
{
    return system.installService<WindowServer>();
}

WindowServer::WindowServer(System& system)
    : m_system(system)
{
    using namespace protocol;
    using base::Result;

    system.handle<OrderWindowFrontRequest>([this](ProcessId caller, OrderWindowFrontRequest&& request) -> Result<Ack> {
        // TRY leaves the handler with the decoding error, so a malformed tree never disturbs the
        // window list.
        auto tree = TRY(decodeWindow(std::move(request.window)));
        TRY(orderFront(caller, std::move(tree)));
        return Ack {};
    });
    system.handle<UpdateWindowRequest>([this](ProcessId caller, UpdateWindowRequest&& request) -> Result<Ack> {
        auto tree = TRY(decodeWindow(std::move(request.window)));
        TRY(update(caller, std::move(tree)));
        return Ack {};
    });
    system.handle<OrderWindowOutRequest>([this](ProcessId caller, const OrderWindowOutRequest& request) -> Result<Ack> {
        // The window goes first, and only if it existed are its sheets looked for. A window
        // without a parent has an empty optional, which equals no id, so ordinary windows stay.
        auto removed = std::erase_if(m_windows, [&](const Window& window) { return window.process == caller && window.id() == request.window; });
        if (!removed)
            return base::Error::make("no such window");
        // Sheets go with the window they are attached to.
        std::erase_if(m_windows, [&](const Window& window) { return window.process == caller && window.sheetParent() == request.window; });
        return Ack {};
    });
}

base::Result<void> WindowServer::orderFront(ProcessId caller, protocol::ViewNode tree)
{
    auto id = tree.id;
    // Erasing before appending keeps one entry per window. With 1, 2, 3 from one process, ordering
    // 1 front gives 2, 3, 1, and window 1 becomes key.
    std::erase_if(m_windows, [&](const Window& window) { return window.process == caller && window.id() == id; });
    m_windows.push_back(Window { caller, std::move(tree) });
    return {};
}

base::Result<void> WindowServer::update(ProcessId caller, protocol::ViewNode tree)
{
    auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& window) { return window.process == caller && window.id() == tree.id; });
    if (found == m_windows.end())
        return base::Error::make("no such window");
    // The tree is replaced in place, so an update changes neither the stacking order nor the key
    // window. A window that was never ordered front, or has been ordered out, is an error and is
    // not added.
    found->tree = std::move(tree);
    return {};
}

std::optional<WindowServer::Window> WindowServer::keyWindow() const
{
    if (m_windows.empty())
        return std::nullopt;
    // Sheets are not treated specially: one that was ordered front last is the key window. The
    // result is a copy, unaffected by later changes to the list.
    return m_windows.back();
}

std::optional<WindowServer::Window> WindowServer::window(ProcessId process, protocol::ViewId id) const
{
    for (const auto& window : m_windows) {
        if (window.process == process && window.id() == id)
            return window;
    }
    return std::nullopt;
}

nlohmann::json WindowServer::stateReport() const
{
    auto report = nlohmann::json::array();
    // Since this is a copy, the entries below are matched to it by process and id, not by address.
    // At most one is marked as key, and it is the last in the report.
    auto key = keyWindow();
    for (const auto& window : m_windows) {
        auto sheetParent = window.sheetParent();
        report.push_back({
            { "pid", window.process },
            { "id", window.id() },
            { "title", window.title() },
            { "key", key && key->process == window.process && key->id() == window.id() },
            { "sheetParent", sheetParent ? nlohmann::json(*sheetParent) : nlohmann::json(nullptr) },
            { "role", window.tree.properties.value("role", "window") },
            { "tree", protocol::toJson(window.tree) },
        });
    }
    return report;
}

bool WindowServer::pressKey(std::uint32_t keyCode, std::uint64_t modifierFlags)
{
    auto key = keyWindow();
    if (!key)
        return false;
    // The modifiers are the caller's argument, unlike in click, which asks the keyboard.
    protocol::WindowKeyDownEvent event;
    event.window = key->id();
    event.keyCode = keyCode;
    event.modifierFlags = modifierFlags;
    event.charactersIgnoringModifiers = charactersForKey(keyCode);
    event.characters = event.charactersIgnoringModifiers;
    // Shift affects only lowercase letters: key 0 with Shift sends characters "A" and
    // charactersIgnoringModifiers "a", while Return or an empty string passes unchanged. The casts
    // are needed because islower and toupper are undefined for negative char values.
    if ((modifierFlags & protocol::ModifierFlags::Shift) && event.characters.size() == 1 && std::islower(static_cast<unsigned char>(event.characters[0])))
        event.characters[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(event.characters[0])));
    m_system.send(key->process, event);
    return true;
}

const protocol::ViewNode* WindowServer::shownView(ProcessId process, protocol::ViewId view) const
{
    for (const auto& window : m_windows) {
        if (window.process != process)
            continue;
        // The window's own root does not count as a view, so passing a window id finds nothing
        // there and the search moves on. All windows of the process are searched, not just the key
        // one.
        if (const auto* found = window.tree.find(view); found && found != &window.tree)
            return found;
    }
    return nullptr;
}

base::Result<void> WindowServer::click(ProcessId process, protocol::ViewId view, double x, double y)
{
    if (!shownView(process, view))
        return base::Error::make("no such view in a window on screen");
    // The coordinates are passed on as given, without being compared with the view's size.
    m_system.send(process, protocol::WindowClickEvent { view, x, y, m_system.keyboard().modifierFlags() });
    return {};
}

base::Result<void> WindowServer::drag(ProcessId process, protocol::ViewId view, std::vector<std::string> urls, std::int64_t row,
    std::int64_t dropOperation, bool perform)
{
    if (!shownView(process, view))
        return base::Error::make("no such view in a window on screen");
    // The operation is checked here, but row and perform reach the process as they came.
    if (dropOperation != 0 && dropOperation != 1)
        return base::Error::make("a drop is on a row (0) or above it (1)");
    m_system.send(process, protocol::WindowDragEvent { view, std::move(urls), row, dropOperation, perform });
    return {};
}

void WindowServer::processDidEnd(ProcessId pid)
{
    // No event is sent; if the key window was among those removed, the last remaining window is
    // key from now on.
    std::erase_if(m_windows, [&](const Window& window) { return window.process == pid; });
}

} // namespace desktop
