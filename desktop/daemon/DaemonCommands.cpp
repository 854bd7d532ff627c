#include "desktop/daemon/Daemon.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/DaemonSupport.h"
#include "desktop/daemon/PreferencesWatcher.h"
#include "desktop/daemon/Segments.h"
#include "protocol/ControlMessages.h"
#include "protocol/TouchBarMessages.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unistd.h>

// Control commands: the verbs of the command line and the display, and the names they give
// applications and views by.
namespace desktop {

using namespace protocol;
using daemon::text;

void Daemon::command(const nlohmann::json& command, std::function<void(nlohmann::json)> answer)
{
    nlohmann::json now;
    try {
        now = runCommand(command, answer);
    } catch (const nlohmann::json::exception&) {
        // A field of a type its verb cannot use, met while the command is read: the client
        // gets a refusal, and the daemon and every other client go on.
        now = controlError("a field of the command has the wrong type");
    }
    if (!now.is_null() && answer)
        answer(std::move(now));
    pump();
}

base::Result<ProcessId> Daemon::findApplication(const nlohmann::json& name)
{
    auto& workspace = m_system->workspace();
    auto wanted = text(name);
    auto resolved = m_system->catalog().resolve(wanted);
    for (const auto* process : workspace.running()) {
        if (std::to_string(process->pid) == wanted || process->bundleIdentifier == wanted || process->name == wanted
            || (process->bundlePath && (*process->bundlePath == wanted || *process->bundlePath == resolved)))
            return process->pid;
    }
    return base::Error::make("no running application " + wanted);
}

base::Result<std::pair<ProcessId, ViewId>> Daemon::findView(const nlohmann::json& name, std::optional<double>& x)
{
    auto& server = TouchBarServer::install(*m_system);
    std::vector<std::pair<ProcessId, const ViewNode*>> roots;
    auto top = server.topBar();
    if (top)
        roots.push_back({ top->process, &top->tree });
    auto items = server.controlStripItems();
    for (const auto& item : items)
        roots.push_back({ item.process, &item.tree });

    auto wanted = text(name);
    std::function<const ViewNode*(const ViewNode&, const std::function<bool(const ViewNode&)>&)> walk;
    walk = [&walk](const ViewNode& node, const std::function<bool(const ViewNode&)>& matches) -> const ViewNode* {
        if (matches(node))
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = walk(child, matches))
                return found;
        }
        return nullptr;
    };
    bool isIndex = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::size_t index = 0;
    if (isIndex && std::from_chars(wanted.data(), wanted.data() + wanted.size(), index).ec != std::errc())
        return base::Error::make("no item " + wanted + " on the Touch Bar");
    if (isIndex && top) {
        if (const auto* scrubber = walk(top->tree, [](const ViewNode& node) { return node.kind == "scrubber"; })) {
            auto entries = scrubber->properties.value("items", nlohmann::json::array());
            if (!entries.is_array() || index >= entries.size() || !entries[index]["view"].is_number_unsigned())
                return base::Error::make("the scrubber has no item " + wanted);
            return std::pair { top->process, entries[index]["view"].get<ViewId>() };
        }
        // A bar without a scrubber (the context bar): its items in order, spaces left out.
        std::vector<const ViewNode*> barItems;
        std::function<void(const ViewNode&)> collect = [&](const ViewNode& node) {
            if (node.kind == "customItem")
                barItems.push_back(&node);
            for (const auto& child : node.children)
                collect(child);
        };
        collect(top->tree);
        if (index >= barItems.size())
            return base::Error::make("the bar has no item " + wanted + " (it has " + std::to_string(barItems.size()) + ")");
        const auto* item = barItems[index];
        if (const auto* button = walk(*item, [](const ViewNode& node) { return node.kind == "button"; }))
            return std::pair { top->process, button->id };
        return std::pair { top->process, item->children.empty() ? item->id : item->children.front().id };
    }
    // An item named by its identifier is touched on its view: the button in it, if any.
    for (const auto& [process, root] : roots) {
        const auto* item = walk(*root, [&](const ViewNode& node) { return node.kind != "touchBar" && node.properties.value("identifier", nlohmann::json()) == wanted; });
        if (!item)
            continue;
        if (const auto* button = walk(*item, [](const ViewNode& node) { return node.kind == "button"; }))
            return std::pair { process, button->id };
        return std::pair { process, item->children.empty() ? item->id : item->children.front().id };
    }
    // By the text on it: a title inside a scrubber item names the item, which takes the touch.
    std::function<const ViewNode*(const ViewNode&, const ViewNode*)> byTitle;
    byTitle = [&](const ViewNode& node, const ViewNode* item) -> const ViewNode* {
        bool isItem = node.kind.starts_with("scrubber") && node.kind.ends_with("ItemView");
        const ViewNode* holder = isItem ? &node : item;
        for (const char* key : { "title", "stringValue", "accessibilityTitle" }) {
            if (node.properties.value(key, nlohmann::json()) == wanted)
                return holder ? holder : &node;
        }
        for (const auto& child : node.children) {
            if (const auto* found = byTitle(child, holder))
                return found;
        }
        return nullptr;
    };
    for (const auto& [process, root] : roots) {
        if (const auto* found = byTitle(*root, nullptr))
            return std::pair { process, found->id };
    }
    // A segment by its label: the touch lands in its middle.
    for (const auto& [process, root] : roots) {
        if (auto segment = daemon::segmentLabelled(*root, wanted)) {
            x = segment->second;
            return std::pair { process, segment->first->id };
        }
    }
    return base::Error::make("no view " + wanted + " on the Touch Bar");
}

nlohmann::json Daemon::runCommand(const nlohmann::json& command, std::function<void(nlohmann::json)>& answer)
{
    if (auto checked = checkControlCommand(command); !checked)
        return controlError(checked.error().message);
    const auto verb = command["verb"].get<std::string>();
    auto& workspace = m_system->workspace();
    auto& keyboard = m_system->keyboard();
    auto fail = [](const base::Error& error) { return controlError(error.message); };

    if (verb == ControlVerb::status)
        return { { "pid", ::getpid() }, { "root", m_options.root }, { "socket", m_options.socketPath }, { "display", displayAddress() }, { "sequence", m_sequence } };
    if (verb == ControlVerb::state)
        return state();
    if (verb == ControlVerb::stop) {
        answer(nlohmann::json::object());
        answer = nullptr;
        boost::asio::post(m_context, [this] { stop(); });
        return nullptr;
    }
    if (verb == ControlVerb::waitSettled) {
        if (m_preferences)
            m_preferences->drain();
        waitUntilSettled(std::exchange(answer, nullptr));
        return nullptr;
    }
    if (verb == ControlVerb::launch) {
        auto wanted = text(command["app"]);
        std::optional<std::string> path;
        if (wanted.find('/') != std::string::npos) {
            if (auto record = m_system->catalog().readBundle(wanted))
                path = record->path;
        }
        for (const auto& record : m_system->catalog().applications()) {
            if (path)
                break;
            if (record.bundleIdentifier == wanted || record.localizedName == wanted || record.path == m_system->catalog().resolve(wanted)
                || ApplicationCatalog::displayName(record.path) == wanted)
                path = record.path;
        }
        if (!path)
            return controlError("no application " + wanted);
        auto pid = workspace.launch(*path);
        if (!pid)
            return fail(pid.error());
        changed();
        // Answered once the process has connected and run its launch (what its
        // did-finish-launching did and queued), or has ended: a settle round waits for a
        // process that is starting until it connects and answers.
        waitUntilSettled([pid = *pid, answer = std::exchange(answer, nullptr)](nlohmann::json settled) {
            nlohmann::json done { { "pid", pid } };
            if (settled.contains("unanswered"))
                done["unanswered"] = settled["unanswered"];
            answer(done);
        });
        return nullptr;
    }
    if (verb == ControlVerb::activate || verb == ControlVerb::hide || verb == ControlVerb::quit) {
        auto pid = findApplication(command["app"]);
        if (!pid)
            return fail(pid.error());
        // Activating the frontmost application changes nothing.
        bool wasFrontmost = workspace.frontmost() == *pid;
        bool done = verb == ControlVerb::activate ? workspace.activate(*pid, ActivationOptions::IgnoringOtherApps) && !wasFrontmost
            : verb == ControlVerb::hide          ? workspace.hide(*pid)
                                                 : workspace.requestTerminate(*pid);
        changed();
        return { { "pid", *pid }, { "changed", done } };
    }
    if (auto done = runSessionCommand(verb, answer))
        return *done;
    if (verb == ControlVerb::key) {
        auto combination = parseKeyCombination(text(command["combo"]));
        if (!combination)
            return fail(combination.error());
        bool matched = keyboard.press(combination->keyCode, combination->modifiers | keyboard.modifierFlags());
        changed();
        return { { "matched", matched } };
    }
    if (verb == ControlVerb::hold || verb == ControlVerb::release) {
        auto flags = verb == ControlVerb::hold ? parseModifiers(text(command["modifiers"])) : base::Result<std::uint64_t>(std::uint64_t { 0 });
        if (!flags)
            return fail(flags.error());
        keyboard.setModifierFlags(*flags);
        changed();
        return { { "flags", *flags } };
    }
    if (verb == ControlVerb::touch || verb == ControlVerb::pressAndHold) {
        // The display names a view exactly, by its id and process.
        std::optional<double> segmentX;
        auto view = command.contains("viewId") && command.contains("pid")
            ? base::Result<std::pair<ProcessId, ViewId>>(std::pair { command.value("pid", ProcessId { 0 }), command.value("viewId", ViewId { 0 }) })
            : findView(command.value("view", nlohmann::json()), segmentX);
        if (!view)
            return fail(view.error());
        auto& server = TouchBarServer::install(*m_system);
        TouchInput touch;
        touch.view = view->second;
        touch.x = segmentX.value_or(command.value("x", 0.0));
        // A segment named by its index, on the segmented control named.
        if (auto segment = command.find("segment"); segment != command.end()) {
            const auto* control = server.touchableView(view->first, view->second);
            auto middle = control && segment->is_number_unsigned() ? daemon::segmentMiddle(*control, segment->get<std::size_t>()) : std::nullopt;
            if (!middle)
                return controlError("view " + text(command.value("view", nlohmann::json())) + " has no segment " + segment->dump());
            touch.x = *middle;
        }
        nlohmann::json done { { "pid", view->first }, { "view", view->second } };
        auto phaseName = command.value("phase", std::string());
        if (!phaseName.empty()) {
            static const std::map<std::string, TouchInput::Phase> phases { { "began", TouchInput::Phase::Began }, { "moved", TouchInput::Phase::Moved }, { "ended", TouchInput::Phase::Ended }, { "cancelled", TouchInput::Phase::Cancelled } };
            auto phase = phases.find(phaseName);
            if (phase == phases.end())
                return controlError("unknown touch phase " + phaseName);
            touch.phase = phase->second;
            if (auto sent = server.touch(view->first, touch); !sent)
                return fail(sent.error());
            changed();
            return done;
        }
        std::optional<std::uint64_t> heldBefore;
        if (command.contains("modifiers")) {
            auto flags = parseModifiers(text(command["modifiers"]));
            if (!flags)
                return fail(flags.error());
            heldBefore = keyboard.modifierFlags();
            keyboard.setModifierFlags(*flags);
        }
        touch.phase = TouchInput::Phase::Began;
        if (auto sent = server.touch(view->first, touch); !sent) {
            if (heldBefore)
                keyboard.setModifierFlags(*heldBefore);
            return fail(sent.error());
        }
        changed();
        auto lift = [this, touch, view = *view, heldBefore, done, answer = std::move(answer)]() mutable {
            touch.phase = TouchInput::Phase::Ended;
            (void)TouchBarServer::install(*m_system).touch(view.first, touch);
            changed();
            // The touch's events carried the keys of their moment; they are let go with it.
            if (heldBefore)
                m_system->keyboard().setModifierFlags(*heldBefore);
            answer(done);
        };
        answer = nullptr;
        if (verb == ControlVerb::pressAndHold)
            after(command.value("seconds", m_options.holdDuration), std::move(lift));
        else
            after(0.0, std::move(lift));
        return nullptr;
    }
    if (auto done = runWaitingCommand(verb, command))
        return *done;
    if (auto done = runWindowCommand(verb, command); !done.is_null())
        return done;
    return controlError("unknown command " + verb);
}

} // namespace desktop
