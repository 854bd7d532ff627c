#include "desktop/daemon/Daemon.h"

#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/WindowServer.h"
#include "desktop/daemon/DaemonSupport.h"
#include "desktop/daemon/Segments.h"
#include "protocol/ControlMessages.h"

#include <algorithm>
#include <functional>

// Windows: clicks, drags and keys on the windows on screen.
namespace desktop {

using namespace protocol;

base::Result<std::pair<ProcessId, ViewId>> Daemon::findWindowView(const std::optional<Name>& view, std::optional<ViewId> viewId, std::optional<ProcessId> pid, std::optional<double>& x)
{
    auto& server = WindowServer::install(*m_system);
    if (viewId && pid) {
        if (!server.shownView(*pid, *viewId))
            return base::Error::make("no window on screen holds view " + std::to_string(*viewId) + " of process " + std::to_string(*pid));
        return std::pair { *pid, *viewId };
    }
    const std::string wanted = view ? view->text : std::string();
    bool isIdentifier = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::function<const ViewNode*(const ViewNode&)> walk = [&](const ViewNode& node) -> const ViewNode* {
        bool matches = isIdentifier ? std::to_string(node.id) == wanted : false;
        for (const char* key : { "title", "stringValue", "accessibilityTitle", "identifier" })
            matches = matches || (!isIdentifier && node.properties.value(key, nlohmann::json()) == wanted);
        if (matches)
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = walk(child))
                return found;
        }
        return nullptr;
    };
    // The frontmost window first, as a person sees them. A window's own title names no view.
    const auto& windows = server.windows();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        for (const auto& child : window->tree.children) {
            if (const auto* found = walk(child))
                return std::pair { window->process, found->id };
        }
    }
    // A segment (a tab) by its label: the click lands in its middle.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if (auto segment = daemon::segmentLabelled(window->tree, wanted)) {
            x = segment->second;
            return std::pair { window->process, segment->first->id };
        }
    }
    return base::Error::make("no view " + wanted + " in a window on screen");
}

base::Result<ViewReply> Daemon::run(const ClickCommand& command)
{
    std::optional<double> segmentX;
    auto view = TRY(findWindowView(command.view, command.viewId, command.pid, segmentX));
    // A popup's menu item is chosen where a person's click lands, in its row of the menu below
    // the button; an item named by its index is no click, so it is refused.
    if (command.item)
        return base::Error::make("a popup's menu item is chosen by clicking in its row: --y (index + 1.5) times the popup's rowHeight");
    auto& server = WindowServer::install(*m_system);
    double x = segmentX.value_or(command.x.value_or(0.0));
    if (command.segment) {
        const auto* control = server.shownView(view.first, view.second);
        auto middle = control ? daemon::segmentMiddle(*control, *command.segment) : std::nullopt;
        if (!middle)
            return base::Error::make("view " + (command.view ? command.view->text : std::to_string(view.second)) + " has no segment " + std::to_string(*command.segment));
        x = *middle;
    }
    TRY(server.click(view.first, view.second, x, command.y.value_or(0.0)));
    return ViewReply { view.first, view.second };
}

base::Result<ViewReply> Daemon::run(const DragCommand& command)
{
    std::optional<double> unused;
    auto view = TRY(findWindowView(command.view, command.viewId, command.pid, unused));
    TRY(WindowServer::install(*m_system).drag(view.first, view.second, command.urls, command.row.value_or(-1), command.dropOperation.value_or(1), command.perform.value_or(false)));
    return ViewReply { view.first, view.second };
}

base::Result<WindowKeyCommand::Reply> Daemon::run(const WindowKeyCommand& command)
{
    auto combination = TRY(parseKeyCombination(command.combo));
    return WindowKeyCommand::Reply { WindowServer::install(*m_system).pressKey(combination.keyCode, combination.modifiers | m_system->keyboard().modifierFlags()) };
}

} // namespace desktop
