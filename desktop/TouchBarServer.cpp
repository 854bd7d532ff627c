/*
 * Keeps the bars and tray items that processes hand over as view trees, and works out from them
 * what is visible and can be touched. Requests change the stored vectors through the handlers set
 * up in the constructor; nothing caches the visible state, so each query derives it anew from
 * vector order, the minimized flags and the presence map. Touches run the other way: they are
 * checked against that derived state, stamped with the keyboard's modifiers and sent to the owning
 * process. A touch in progress is remembered separately, because it may outlast the view it began
 * on.
 */
#include "desktop/TouchBarServer.h"

#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "protocol/TouchBarMessages.h"

#include <algorithm>

namespace desktop {

namespace {

// Takes the JSON by rvalue so a large tree is moved through decoding, and prefixes the decoder's
// message so the caller can tell a bad tree from a badly formed request.
base::Result<protocol::ViewNode> decodeTree(nlohmann::json&& json)
{
    auto node = protocol::viewNodeFromJson(std::move(json));
    if (!node)
        return base::Error::make("malformed view tree: " + node.error().message);
    return node;
}

} // namespace

// Calling this again returns the existing server, so the handlers are registered once per system.
TouchBarServer& TouchBarServer::install(System& system)
{
    return system.installService<TouchBarServer>();
}

TouchBarServer::TouchBarServer(System& system)
    : m_system(system)
{
    using namespace protocol;
    using base::Error;
    using base::Result;

    system.handle<PresentSystemModalRequest>([this](ProcessId caller, PresentSystemModalRequest&& request) -> Result<Ack> {
        auto tree = decodeTree(std::move(request.bar));
        if (!tree)
            return tree.error();
        if (tree->kind != "touchBar")
            return Error::make("a system-modal bar must be a touch bar");
        // The tree is given away here, so every check on it has to come before this call.
        if (auto presented = present(caller, std::move(tree.value()), request.placement, request.trayIdentifier); !presented)
            return presented.error();
        return Ack {};
    });
    system.handle<MinimizeSystemModalRequest>([this](ProcessId caller, const MinimizeSystemModalRequest& request) -> Result<Ack> {
        auto* bar = findBar(caller, request.bar);
        if (!bar)
            return Error::make("no such bar");
        // The bar keeps its place in the stack and can still be updated. Only presenting it again
        // clears the flag, and that also moves it to the top.
        bar->minimized = true;
        return Ack {};
    });
    system.handle<DismissSystemModalRequest>([this](ProcessId caller, const DismissSystemModalRequest& request) -> Result<Ack> {
        // Nothing else needs adjusting: the next bar down that is not minimized becomes the top
        // one the next time it is asked for.
        auto removed = std::erase_if(m_bars, [&](const Bar& bar) { return bar.process == caller && bar.tree.id == request.bar; });
        if (!removed)
            return Error::make("no such bar");
        return Ack {};
    });
    system.handle<AddSystemTrayItemRequest>([this](ProcessId caller, AddSystemTrayItemRequest&& request) -> Result<Ack> {
        auto tree = decodeTree(std::move(request.item));
        if (!tree)
            return tree.error();
        if (request.identifier.empty())
            return Error::make("a tray item needs an identifier");
        // Ownership is settled before the erase below, so a refused request leaves the other
        // process's item untouched. An owner adding its identifier again replaces the item and
        // moves it to the end of the tray.
        TRY(checkOwner(caller, request.identifier));
        std::erase_if(m_trayItems, [&](const TrayItem& item) { return item.identifier == request.identifier; });
        m_trayItems.push_back(TrayItem { caller, request.identifier, std::move(tree.value()) });
        return Ack {};
    });
    system.handle<RemoveSystemTrayItemRequest>([this](ProcessId caller, const RemoveSystemTrayItemRequest& request) -> Result<Ack> {
        // Removing an identifier that nobody holds succeeds and does nothing. The presence entry
        // is left alone, so an item added later under the same identifier shows in the Control
        // Strip straight away.
        TRY(checkOwner(caller, request.identifier));
        std::erase_if(m_trayItems, [&](const TrayItem& item) { return item.identifier == request.identifier; });
        return Ack {};
    });
    system.handle<UpdateTreeRequest>([this](ProcessId caller, UpdateTreeRequest&& request) -> Result<Ack> {
        auto tree = decodeTree(std::move(request.tree));
        if (!tree)
            return tree.error();
        if (auto updated = update(caller, std::move(tree.value())); !updated)
            return updated.error();
        return Ack {};
    });
    system.handle<ControlStripPresenceRequest>([this](ProcessId, const ControlStripPresenceRequest& request) -> Result<ControlStripPresenceReply> {
        return ControlStripPresenceReply { controlStripPresence(request.identifier) };
    });
    system.handle<SetControlStripPresenceRequest>([this](ProcessId caller, const SetControlStripPresenceRequest& request) -> Result<Ack> {
        // Presence may be set before the item exists, since an identifier that nobody holds passes
        // the owner check.
        TRY(checkOwner(caller, request.identifier));
        setControlStripPresence(request.identifier, request.present);
        return Ack {};
    });
    system.handle<AppOverridesRequest>([this](ProcessId, const AppOverridesRequest&) -> Result<AppOverridesReply> {
        return AppOverridesReply { m_appOverrides };
    });
    system.handle<SetAppOverridesRequest>([this](ProcessId, const SetAppOverridesRequest& request) -> Result<Ack> {
        if (auto set = setAppOverrides(request.overrides); !set)
            return set.error();
        return Ack {};
    });
}

base::Result<void> TouchBarServer::checkOwner(ProcessId caller, const std::string& identifier) const
{
    // If process 7 holds "mic", a call from 7 passes and one from 9 is refused; "cam", held by
    // nobody, passes for both.
    auto held = std::find_if(m_trayItems.begin(), m_trayItems.end(), [&](const TrayItem& item) { return item.identifier == identifier; });
    if (held == m_trayItems.end() || held->process == caller)
        return {};
    return base::Error::make("the tray item " + identifier + " belongs to process " + std::to_string(held->process));
}

base::Result<void> TouchBarServer::present(ProcessId caller, protocol::ViewNode tree, std::int64_t placement, std::string trayIdentifier)
{
    auto id = tree.id;
    // One new bar can replace two old ones. Say a process has bar 3 with tray "a" and bar 4 with
    // tray "b", both at placement 1: presenting bar 3 with tray "b" at placement 1 removes the
    // first by id and the second by tray and placement.
    std::erase_if(m_bars, [&](const Bar& bar) {
        return bar.process == caller && (bar.tree.id == id || (bar.trayIdentifier == trayIdentifier && bar.placement == placement));
    });
    m_bars.push_back(Bar { caller, std::move(tree), std::move(trayIdentifier), placement, false });
    return {};
}

base::Result<void> TouchBarServer::update(ProcessId caller, protocol::ViewNode tree)
{
    // Only the tree is swapped, so stack position, minimized flag, tray identifier and placement
    // survive. Bars are searched first; if a bar and a tray item of the process share a root id,
    // the bar gets the update.
    if (auto* bar = findBar(caller, tree.id)) {
        bar->tree = std::move(tree);
        return {};
    }
    for (auto& item : m_trayItems) {
        if (item.process == caller && item.tree.id == tree.id) {
            item.tree = std::move(tree);
            return {};
        }
    }
    return base::Error::make("no bar or tray item with that root");
}

TouchBarServer::Bar* TouchBarServer::findBar(ProcessId process, protocol::ViewId bar)
{
    // The pointer leads into m_bars and is good only until a bar is added or removed.
    auto found = std::find_if(m_bars.begin(), m_bars.end(), [&](const Bar& each) { return each.process == process && each.tree.id == bar; });
    return found == m_bars.end() ? nullptr : &*found;
}

std::vector<TouchBarServer::Bar> TouchBarServer::shownBars() const
{
    std::vector<Bar> shown;
    std::copy_if(m_bars.begin(), m_bars.end(), std::back_inserter(shown), [](const Bar& bar) { return !bar.minimized; });
    return shown;
}

std::optional<TouchBarServer::Bar> TouchBarServer::topBar() const
{
    // Searching from the back finds the newest bar first; with A below a minimized B, the result
    // is A.
    auto top = std::find_if(m_bars.rbegin(), m_bars.rend(), [](const Bar& bar) { return !bar.minimized; });
    if (top == m_bars.rend())
        return std::nullopt;
    return *top;
}

std::optional<TouchBarServer::TrayItem> TouchBarServer::trayItem(const std::string& identifier) const
{
    auto found = std::find_if(m_trayItems.begin(), m_trayItems.end(), [&](const TrayItem& item) { return item.identifier == identifier; });
    if (found == m_trayItems.end())
        return std::nullopt;
    return *found;
}

std::vector<TouchBarServer::TrayItem> TouchBarServer::controlStripItems() const
{
    std::vector<TrayItem> shown;
    // Items keep the order in which they were added, not the order in which they became present.
    std::copy_if(m_trayItems.begin(), m_trayItems.end(), std::back_inserter(shown),
        [this](const TrayItem& item) { return controlStripPresence(item.identifier); });
    return shown;
}

bool TouchBarServer::controlStripPresence(const std::string& identifier) const
{
    auto found = m_presence.find(identifier);
    return found != m_presence.end() && found->second;
}

bool TouchBarServer::closeTopBar()
{
    auto top = std::find_if(m_bars.rbegin(), m_bars.rend(), [](const Bar& bar) { return !bar.minimized; });
    if (top == m_bars.rend())
        return false;
    // A reverse iterator's base lies one element past the one it refers to, hence the step first.
    // With A, B and a minimized C, top refers to B, the next one to A, and the base of that is B
    // again, which is erased.
    m_bars.erase(std::next(top).base());
    return true;
}

void TouchBarServer::setControlStripPresence(const std::string& identifier, bool present)
{
    // Absence is stored by erasing, so the map does not grow with identifiers that were switched
    // off.
    if (present)
        m_presence[identifier] = true;
    else
        m_presence.erase(identifier);
}

base::Result<void> TouchBarServer::setAppOverrides(std::optional<nlohmann::json> overrides)
{
    if (!overrides) {
        m_appOverrides.reset();
        return {};
    }
    // The check runs before anything is assigned, so a rejected table leaves the previous one in
    // force.
    TRY(protocol::checkAppOverrides(*overrides));
    if (overrides->empty())
        m_appOverrides.reset();
    else
        m_appOverrides = std::move(overrides);
    return {};
}

const protocol::ViewNode* TouchBarServer::touchableView(ProcessId process, protocol::ViewId view) const
{
    // Only the top bar counts, so a view in a bar beneath it is not found even when the same
    // process owns both. If the top bar lacks the view, the tray items still get their turn.
    if (auto top = std::find_if(m_bars.rbegin(), m_bars.rend(), [](const Bar& bar) { return !bar.minimized; });
        top != m_bars.rend() && top->process == process) {
        if (const auto* found = top->tree.find(view))
            return found;
    }
    for (const auto& item : m_trayItems) {
        if (item.process != process || !controlStripPresence(item.identifier))
            continue;
        if (const auto* found = item.tree.find(view))
            return found;
    }
    return nullptr;
}

base::Result<void> TouchBarServer::touch(ProcessId process, const protocol::TouchInput& touch)
{
    auto key = std::pair { process, touch.view };
    bool begun = m_activeTouches.contains(key);
    // A touch that has not begun needs both the Began phase and a touchable view. Once view 12 has
    // begun, its bar may close and Ended still goes through; a second Ended is refused, because
    // the first removed the key.
    if (!begun && (touch.phase != protocol::TouchInput::Phase::Began || !touchableView(process, touch.view)))
        return base::Error::make("view " + std::to_string(touch.view) + " is not on the Touch Bar");
    if (touch.phase == protocol::TouchInput::Phase::Began)
        m_activeTouches.insert(key);
    else if (touch.phase == protocol::TouchInput::Phase::Ended || touch.phase == protocol::TouchInput::Phase::Cancelled)
        m_activeTouches.erase(key);
    // The modifiers come from the keyboard at this moment and overwrite whatever the caller filled
    // in.
    auto stamped = touch;
    stamped.modifierFlags = m_system.keyboard().modifierFlags();
    m_system.send(process, protocol::TouchEvent { protocol::toJson(stamped) });
    return {};
}

void TouchBarServer::processDidEnd(ProcessId pid)
{
    // Presence entries and the override table are not tied to a process and stay. Dropping the
    // active touches means a later phase for this pid is refused.
    std::erase_if(m_bars, [&](const Bar& bar) { return bar.process == pid; });
    std::erase_if(m_trayItems, [&](const TrayItem& item) { return item.process == pid; });
    std::erase_if(m_activeTouches, [&](const auto& touch) { return touch.first == pid; });
}

} // namespace desktop
