/*
 * Drives the simulated Touch Bar for tests and looks things up on it. Searches walk the trees of
 * the bar on top and then of the Control Strip items, and hand back a ShownView: a copy of the
 * node with the process that owns it. Touches go the other way, sending that node's id to the
 * server as a Began and then an Ended phase. As a ShownView is a snapshot, a test that has changed
 * the bar must find its view again to see the new state.
 */
#include "tests/support/TouchBarDriver.h"

#include "tests/support/TestDesktop.h"

#include "desktop/Keyboard.h"

namespace testsupport {

namespace {

// Depth first, a node before its children. A visitor that returns true ends the whole walk, not
// just its branch, and the result tells whether that happened.
bool walk(const protocol::ViewNode& node, const std::function<bool(const protocol::ViewNode&)>& visit)
{
    if (visit(node))
        return true;
    for (const auto& child : node.children) {
        if (walk(child, visit))
            return true;
    }
    return false;
}

} // namespace

TouchBarDriver TestDesktop::touchBar()
{
    return TouchBarDriver(*this);
}

nlohmann::json ShownView::property(const std::string& name) const
{
    // A missing property becomes JSON null, so callers can go straight to a type check such as
    // is_array().
    auto found = node.properties.find(name);
    return found == node.properties.end() ? nlohmann::json(nullptr) : *found;
}

std::optional<std::string> ShownView::title() const
{
    // The first non-empty string wins: with "title" empty and "accessibilityTitle" set to
    // "Editor", the result is "Editor". Values that are not strings are passed over.
    for (const char* key : { "title", "stringValue", "accessibilityTitle" }) {
        auto value = property(key);
        if (value.is_string() && !value.get<std::string>().empty())
            return value.get<std::string>();
    }
    return std::nullopt;
}

TouchBarDriver::TouchBarDriver(TestDesktop& desktop)
    : m_desktop(desktop) { }

desktop::TouchBarServer& TouchBarDriver::server()
{
    return desktop::TouchBarServer::install(m_desktop.system());
}

std::optional<TouchBarDriver::Bar> TouchBarDriver::shownBar()
{
    m_desktop.runUntilIdle();
    return server().topBar();
}

std::vector<TouchBarDriver::Bar> TouchBarDriver::shownBars()
{
    m_desktop.runUntilIdle();
    return server().shownBars();
}

std::vector<TouchBarDriver::Bar> TouchBarDriver::allBars()
{
    m_desktop.runUntilIdle();
    return server().bars();
}

std::vector<TouchBarDriver::TrayItem> TouchBarDriver::trayItems()
{
    m_desktop.runUntilIdle();
    return server().trayItems();
}

std::optional<TouchBarDriver::TrayItem> TouchBarDriver::trayItem(const std::string& identifier)
{
    m_desktop.runUntilIdle();
    return server().trayItem(identifier);
}

std::vector<TouchBarDriver::TrayItem> TouchBarDriver::controlStripItems()
{
    m_desktop.runUntilIdle();
    return server().controlStripItems();
}

bool TouchBarDriver::controlStripPresence(const std::string& identifier)
{
    m_desktop.runUntilIdle();
    return server().controlStripPresence(identifier);
}

std::optional<nlohmann::json> TouchBarDriver::appOverrides()
{
    m_desktop.runUntilIdle();
    return server().appOverrides();
}

std::vector<ShownView> TouchBarDriver::roots()
{
    m_desktop.runUntilIdle();
    std::vector<ShownView> roots;
    // The order matters: find() returns the first match, so a view on the top bar wins over an
    // equal one in the Control Strip. With no bar shown, only the Control Strip is searched.
    if (auto top = server().topBar())
        roots.push_back({ top->process, top->tree });
    for (const auto& item : server().controlStripItems())
        roots.push_back({ item.process, item.tree });
    return roots;
}

std::optional<ShownView> TouchBarDriver::find(const std::function<bool(const protocol::ViewNode&)>& matches)
{
    for (const auto& root : roots()) {
        std::optional<ShownView> found;
        walk(root.node, [&](const protocol::ViewNode& node) {
            if (!matches(node))
                return false;
            // Copies the node, because the trees from roots() are gone once find() returns.
            found = ShownView { root.process, node };
            return true;
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<ShownView> TouchBarDriver::findKind(const std::string& kind, std::size_t index)
{
    std::size_t seen = 0;
    // The counter moves only on nodes of the right kind, and it runs on across all roots. For
    // index 1, the first button compares 0 with 1 and the second 1 with 1, so the second is found.
    return find([&](const protocol::ViewNode& node) { return node.kind == kind && seen++ == index; });
}

std::optional<ShownView> TouchBarDriver::findTitle(const std::string& title)
{
    // The process 0 is only a filler, as title() reads nothing but the node. Searching for an
    // empty title finds nothing, since title() skips empty strings.
    return find([&](const protocol::ViewNode& node) { return ShownView { 0, node }.title() == title; });
}

std::optional<ShownView> TouchBarDriver::findItem(const std::string& identifier)
{
    return find([&](const protocol::ViewNode& node) {
        auto found = node.properties.find("identifier");
        // A bar node can carry an identifier too; leaving out "touchBar" keeps the search from
        // returning a whole bar in place of an item.
        return found != node.properties.end() && *found == identifier && node.kind != "touchBar";
    });
}

std::optional<ShownView> TouchBarDriver::itemButton(const std::string& identifier)
{
    auto item = findItem(identifier);
    if (!item)
        return std::nullopt;
    // The search includes the item's own node, so an item that is itself a button is found as
    // well.
    auto buttons = descendants(item->node, "button");
    if (buttons.empty())
        return std::nullopt;
    return ShownView { item->process, buttons.front() };
}

std::optional<ShownView> TouchBarDriver::scrubberItem(std::size_t index)
{
    auto scrubber = findKind("scrubber");
    if (!scrubber)
        return std::nullopt;
    auto items = scrubber->property("items");
    // The index is checked before the element is read. An entry without a "view" key reads as
    // null, which is not an unsigned number, so it gives no view.
    if (!items.is_array() || index >= items.size() || !items[index]["view"].is_number_unsigned())
        return std::nullopt;
    auto id = items[index]["view"].get<protocol::ViewId>();
    // The pointer leads into the local scrubber copy, hence the node is copied into the result
    // below.
    const auto* node = scrubber->node.find(id);
    if (!node)
        return std::nullopt;
    return ShownView { scrubber->process, *node };
}

std::vector<protocol::ViewNode> TouchBarDriver::descendants(const protocol::ViewNode& root, const std::string& kind)
{
    std::vector<protocol::ViewNode> found;
    walk(root, [&](const protocol::ViewNode& node) {
        if (node.kind == kind)
            found.push_back(node);
        // Returning false keeps the walk going, so matches nested inside other matches are
        // collected too.
        return false;
    });
    return found;
}

base::Result<void> TouchBarDriver::send(const ShownView& view, protocol::TouchInput::Phase phase, double x)
{
    protocol::TouchInput input;
    input.view = view.node.id;
    input.phase = phase;
    input.x = x;
    // The loop runs even after a refusal, and the server's answer is kept and returned afterwards.
    auto sent = server().touch(view.process, input);
    m_desktop.runUntilIdle();
    return sent;
}

base::Result<void> TouchBarDriver::touchAt(const ShownView& view, double x)
{
    // A touch is the user's next action: later than whatever came before it.
    m_desktop.stepTime();
    // A refused Began ends the touch here: no Ended phase follows for a touch that never started.
    if (auto began = send(view, protocol::TouchInput::Phase::Began, x); !began)
        return began;
    return send(view, protocol::TouchInput::Phase::Ended, x);
}

base::Result<void> TouchBarDriver::touch(const ShownView& view)
{
    return touchAt(view, 0);
}

base::Result<void> TouchBarDriver::touch(const ShownView& view, std::uint64_t modifiers)
{
    // The flags are put back only after touch() has run the loop, so the process handles the touch
    // with the requested ones still held. A refused touch restores them as well.
    auto held = m_desktop.system().keyboard().modifierFlags();
    m_desktop.holdModifiers(modifiers);
    auto touched = touch(view);
    m_desktop.holdModifiers(held);
    return touched;
}

base::Result<void> TouchBarDriver::touchSegment(const ShownView& control, std::size_t segment)
{
    auto segments = control.property("segments");
    if (!segments.is_array() || segment >= segments.size())
        return base::Error::make("no segment " + std::to_string(segment));
    // Aims at the middle of the segment. With widths 40 and 60, segment 1 starts at 40 and is
    // touched at 40 + 60 / 2 = 70. A segment without a width counts as 0.
    double left = 0;
    for (std::size_t index = 0; index < segment; ++index)
        left += segments[index].value("width", 0.0);
    return touchAt(control, left + segments[segment].value("width", 0.0) / 2);
}

bool TouchBarDriver::closeShownBar()
{
    // Settles first, so that work still pending is done before the top bar is chosen.
    m_desktop.runUntilIdle();
    bool closed = server().closeTopBar();
    m_desktop.runUntilIdle();
    return closed;
}

base::Result<void> TouchBarDriver::pressAndHold(const ShownView& view, double seconds)
{
    m_desktop.stepTime();
    if (auto began = send(view, protocol::TouchInput::Phase::Began); !began)
        return began;
    // Time passes between the two phases, so timers due during the press fire while the finger is
    // still down.
    m_desktop.advance(seconds);
    return send(view, protocol::TouchInput::Phase::Ended);
}

} // namespace testsupport
