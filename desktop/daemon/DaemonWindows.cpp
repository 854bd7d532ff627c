/*
 * Carries out click, drag and key commands on the windows shown. runWindowCommand first checks the
 * verb and the field types; for a click or a drag it then has findWindowView turn the named target
 * into a process and a view id, which it hands to the window server. A target that turns out to be
 * a tab also yields an x position, passed back through the reference parameter. The desktop is
 * marked as changed before the reply is built, and failures come back as control errors.
 */
#include "desktop/daemon/Daemon.h"

#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/WindowServer.h"
#include "desktop/daemon/DaemonSupport.h"
#include "desktop/daemon/Segments.h"
#include "protocol/ControlMessages.h"

#include <algorithm>

// Windows: clicks, drags and keys on the windows on screen.
namespace desktop {

using namespace protocol;
using daemon::text;

// Writes x only when a segment's label matched, so an empty optional tells the caller that the
// target was a view and the command's own x applies.
base::Result<std::pair<ProcessId, ViewId>> Daemon::findWindowView(const nlohmann::json& command, std::optional<double>& x)
{
    auto& server = WindowServer::install(*m_system);
    // With both ids given there is no search by text: a pair that is not on screen is an error,
    // even if the command also holds a label.
    if (command.contains("viewId") && command.contains("pid")) {
        auto pid = command.value("pid", ProcessId { 0 });
        auto id = command.value("viewId", ViewId { 0 });
        if (!server.shownView(pid, id))
            return base::Error::make("no window on screen holds view " + std::to_string(id) + " of process " + std::to_string(pid));
        return std::pair { pid, id };
    }
    auto wanted = text(command.value("view", nlohmann::json()));
    // Text made only of digits is compared with view ids, not with titles: "12" finds view 12 but
    // no button titled "12", and "012" finds no view, since ids are compared as plain decimal
    // text.
    bool isIdentifier = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A std::function, because the lambda has to call itself. It visits a node before its
    // children, so when a parent and its child both match, the parent is taken.
    std::function<const ViewNode*(const ViewNode&)> walk = [&](const ViewNode& node) -> const ViewNode* {
        bool matches = isIdentifier ? std::to_string(node.id) == wanted : false;
        // A property that is missing reads as null, which equals no string, so it cannot match by
        // accident.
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
        // Labels are tried only after the views of every window have failed, so a view in a rear
        // window wins over a tab in the front one. Digits are not special here: "2" can still
        // match a tab by its label.
        if (auto segment = daemon::segmentLabelled(window->tree, wanted)) {
            x = segment->second;
            return std::pair { window->process, segment->first->id };
        }
    }
    return base::Error::make("no view " + wanted + " in a window on screen");
}

// Null means the verb is not one handled here, so the caller can tell that apart from a reply;
// handled verbs return an object or an error.
nlohmann::json Daemon::runWindowCommand(const std::string& verb, const nlohmann::json& command)
{
    if (verb != ControlVerb::click && verb != ControlVerb::windowKey && verb != ControlVerb::drag)
        return nullptr;
    // Has to come before the fields are read: value() throws when a field holds a type it cannot
    // convert.
    if (auto wrong = daemon::wrongFieldType(verb, command))
        return *wrong;
    auto& server = WindowServer::install(*m_system);
    auto fail = [](const base::Error& error) { return controlError(error.message); };
    if (verb == ControlVerb::click || verb == ControlVerb::drag) {
        std::optional<double> segmentX;
        auto view = findWindowView(command, segmentX);
        if (!view)
            return fail(view.error());
        // A popup's menu item is chosen where a person's click lands, in its row of the menu
        // below the button; an item named by its index is no click, so it is refused.
        if (command.contains("item"))
            return controlError("a popup's menu item is chosen by clicking in its row: --y (index + 1.5) times the popup's rowHeight");
        base::Result<void> done;
        if (verb == ControlVerb::click) {
            // The x position is taken from the segment index if there is one, else from the middle
            // of a tab found by label, else from the command, else 0.
            double x = segmentX.value_or(command.value("x", 0.0));
            if (auto segment = command.find("segment"); segment != command.end()) {
                const auto* control = server.shownView(view->first, view->second);
                // Only an unsigned index is accepted: -1 or 1.5 takes the error path, as does an
                // index for which segmentMiddle finds nothing.
                auto middle = control && segment->is_number_unsigned() ? daemon::segmentMiddle(*control, segment->get<std::size_t>()) : std::nullopt;
                if (!middle)
                    return controlError("view " + text(command.value("view", nlohmann::json())) + " has no segment " + segment->dump());
                x = *middle;
            }
            done = server.click(view->first, view->second, x, command.value("y", 0.0));
        } else {
            // A drag passes on the view alone; the x of a tab found by label is not used for it.
            auto urls = daemon::strings(command, "urls");
            if (!urls)
                return controlError("drag needs urls, an array of paths");
            done = server.drag(view->first, view->second, std::move(*urls), command.value("row", std::int64_t { -1 }),
                command.value("dropOperation", std::int64_t { 1 }), command.value("perform", false));
        }
        if (!done)
            return fail(done.error());
        // Reached only after success; a refused click or drag returns above without marking a
        // change.
        changed();
        return { { "pid", view->first }, { "view", view->second } };
    }
    if (verb == ControlVerb::windowKey) {
        auto combination = parseKeyCombination(text(command["combo"]));
        if (!combination)
            return fail(combination.error());
        // Modifiers already held on the keyboard are added to those of the combination, so a
        // combination cannot release a held one. A key that was not sent is no error: the reply
        // says so in "sent".
        bool sent = server.pressKey(combination->keyCode, combination->modifiers | m_system->keyboard().modifierFlags());
        changed();
        return { { "sent", sent } };
    }
    return nullptr;
}

} // namespace desktop
