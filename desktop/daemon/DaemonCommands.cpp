/*
 * Turns a control command into a JSON answer and an effect for dispatch() to count. command()
 * decodes the text and perform() picks the `run` for its type, which either returns its reply or
 * takes a Later and may answer in a later turn, from a timer or a settle round. Applications are
 * looked up among the running processes, and views in the bar on show and the Control Strip's
 * items. Both searches take the first match, so their order decides what an ambiguous name means.
 */
#include "desktop/daemon/Daemon.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/PreferencesWatcher.h"
#include "desktop/daemon/Segments.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ControlMessages.h"
#include "protocol/TouchBarMessages.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>
#include <unistd.h>

// Control commands: each verb decoded once into its command and run by its own `run`, and the
// names that commands give applications and views by.
namespace desktop {

using namespace protocol;

namespace {

// The commands that answer a process's request waiting for a person: the process goes on, and a
// settle round under way goes again. The request leaves the state, answered or not.
template<typename Command>
constexpr bool answersWaitingRequest = std::is_same_v<Command, AnswerCommand> || std::is_same_v<Command, ChooseCommand> || std::is_same_v<Command, CancelPanelCommand>;

} // namespace

// A command moves the state unless its type says it changes nothing or it fails at once.
template<typename Command>
Daemon::Effect Daemon::perform(const Command& command, Respond respond)
{
    if constexpr (answersWaitingRequest<Command>) {
        auto reply = run(command);
        respond(reply ? encode(*reply) : controlError(reply.error().message));
        return { .changes = true, .handled = true };
    } else if constexpr (answersLater<Command>) {
        // Shared with the lambda, which may be called long after perform() has returned.
        auto failedAtOnce = std::make_shared<bool>(false);
        auto answered = std::make_shared<bool>(false);
        // While run() is still on the stack `answered` is false, so an answer given then records
        // whether it is an error. A launch of an unknown application fails in this way and does
        // not move the state. A later answer leaves the flag alone, as the effect has been
        // returned by then.
        run(command, Later<typename Command::Reply> { [respond = std::move(respond), failedAtOnce, answered](nlohmann::json answer) {
            if (!*answered)
                *failedAtOnce = isControlError(answer);
            respond(std::move(answer));
        } });
        *answered = true;
        // A command still waiting for its answer counts as a change now; what it does later has to
        // count its own effect, as the end of a touch does in touchView().
        return { .changes = !changesNothing<Command> && !*failedAtOnce };
    } else {
        auto reply = run(command);
        if (!reply) {
            respond(controlError(reply.error().message));
            return {};
        }
        respond(encode(*reply));
        return { .changes = !changesNothing<Command> };
    }
}

void Daemon::command(const nlohmann::json& text, Respond respond)
{
    // Text that does not decode is answered with an error and still gets its turn, with nothing
    // counted.
    auto decoded = decodeControlCommand(text);
    if (!decoded) {
        respond(controlError(decoded.error().message));
        return dispatch({});
    }
    // perform() runs as the argument of dispatch(), so the command has done its work before the
    // turn begins. The visitor is called exactly once, which is why `respond` can be moved out of
    // the capture.
    dispatch(std::visit([&](const auto& command) { return perform(command, std::move(respond)); }, *decoded));
}

base::Result<StatusCommand::Reply> Daemon::run(const StatusCommand&)
{
    return StatusCommand::Reply { ::getpid(), m_options.root, m_options.socketPath, displayAddress(), m_sequence };
}

base::Result<nlohmann::json> Daemon::run(const StateCommand&)
{
    return state();
}

void Daemon::run(const StopCommand&, Later<Ack> answer)
{
    // The answer comes before the stop, and the stop is posted: an answer queued on a connection
    // is then written out before stop() closes it.
    answer({});
    m_loop->post([this] { stop(); });
}

void Daemon::run(const WaitSettledCommand&, Later<SequenceReply> answer)
{
    // The watcher exists only once start() has made it. It is drained before the round begins, so
    // that changes it still holds come first.
    if (m_preferences)
        m_preferences->drain();
    waitUntilSettled(std::move(answer.respond));
}

void Daemon::run(const LaunchCommand& command, Later<LaunchReply> answer)
{
    const auto& wanted = command.app.text;
    std::optional<std::string> path;
    // Only text with a slash is tried as a bundle's path, which also reaches a bundle the catalog
    // does not list. If that fails, the search below still gets its chance.
    if (wanted.find('/') != std::string::npos) {
        if (auto record = m_system->catalog().readBundle(wanted))
            path = record->path;
    }
    // `path` is checked on entry, so a bundle read above skips the search, and otherwise the first
    // record that matches wins.
    for (const auto& record : m_system->catalog().applications()) {
        if (path)
            break;
        if (record.bundleIdentifier == wanted || record.localizedName == wanted || record.path == m_system->catalog().resolve(wanted)
            || ApplicationCatalog::displayName(record.path) == wanted)
            path = record.path;
    }
    if (!path)
        return answer.fail("no application " + wanted);
    // A failure here is answered inside run(), so perform() sees it and counts no change.
    auto pid = m_system->workspace().launch(*path);
    if (!pid)
        return answer.fail(pid.error().message);
    // Answered once the process has connected and run its launch (what its
    // did-finish-launching did and queued), or has ended: a settle round waits for a process
    // that is starting until it connects and answers.
    waitUntilSettled([pid = *pid, answer = std::move(answer)](nlohmann::json settled) {
        // An outcome that is not a SequenceReply only leaves `unanswered` empty; the launch is
        // still reported with its process.
        auto round = decode<SequenceReply>(settled);
        answer(LaunchReply { pid, round ? round->unanswered : std::nullopt });
    });
}

base::Result<ApplicationChangeReply> Daemon::run(const ActivateCommand& command)
{
    auto pid = TRY(findApplication(command.app));
    // Activating the frontmost application changes nothing.
    bool wasFrontmost = m_system->workspace().frontmost() == pid;
    // activate() stands first in the condition, so it runs even for an application already in
    // front, and only the reported change becomes false.
    return ApplicationChangeReply { pid, m_system->workspace().activate(pid, ActivationOptions::IgnoringOtherApps) && !wasFrontmost };
}

base::Result<ApplicationChangeReply> Daemon::run(const HideCommand& command)
{
    auto pid = TRY(findApplication(command.app));
    return ApplicationChangeReply { pid, m_system->workspace().hide(pid) };
}

base::Result<ApplicationChangeReply> Daemon::run(const QuitCommand& command)
{
    auto pid = TRY(findApplication(command.app));
    // The reply tells how the request was taken and does not wait for the process to end.
    return ApplicationChangeReply { pid, m_system->workspace().requestTerminate(pid) };
}

base::Result<KeyCommand::Reply> Daemon::run(const KeyCommand& command)
{
    auto combination = TRY(parseKeyCombination(command.combo));
    auto& keyboard = m_system->keyboard();
    // Modifiers held by an earlier hold command join those of the combination: with shift held, a
    // combination with command is pressed with both bits set.
    return KeyCommand::Reply { keyboard.press(combination.keyCode, combination.modifiers | keyboard.modifierFlags()) };
}

base::Result<FlagsReply> Daemon::run(const HoldCommand& command)
{
    // Parsed before the keyboard is touched, so text that cannot be read leaves the held modifiers
    // as they were. The new set replaces the old one: holding shift and then option leaves option
    // alone.
    auto flags = TRY(parseModifiers(command.modifiers));
    m_system->keyboard().setModifierFlags(flags);
    return FlagsReply { flags };
}

base::Result<FlagsReply> Daemon::run(const ReleaseCommand&)
{
    m_system->keyboard().setModifierFlags(0);
    return FlagsReply { 0 };
}

void Daemon::run(const TouchCommand& command, Later<ViewReply> answer)
{
    // Even with a hold of zero seconds the touch ends, and is answered, on a later turn and not
    // within this call.
    touchView(command, 0.0, std::move(answer));
}

void Daemon::run(const PressAndHoldCommand& command, Later<ViewReply> answer)
{
    touchView(command, command.seconds.value_or(m_options.holdDuration), std::move(answer));
}

// With a phase, sends that one phase and answers at once, leaving the rest of the gesture to the
// caller. Without one, the touch begins now, ends after `holdFor` seconds, and is answered then.
template<typename Touch>
void Daemon::touchView(const Touch& command, double holdFor, Later<ViewReply> answer)
{
    // The display names a view exactly, by its id and process.
    std::optional<double> segmentX;
    auto view = command.viewId && command.pid ? base::Result<std::pair<ProcessId, ViewId>>(std::pair { *command.pid, *command.viewId })
                                              : findView(command.view->text, segmentX);
    if (!view)
        return answer.fail(view.error().message);
    auto& server = TouchBarServer::install(*m_system);
    auto& keyboard = m_system->keyboard();
    TouchInput touch;
    touch.view = view->second;
    // The middle of a segment that findView() matched by its label wins over the command's x, and
    // 0 is used when neither is there. A segment index below overrides both.
    touch.x = segmentX.value_or(command.x.value_or(0.0));
    // A segment named by its index, on the segmented control named.
    if (command.segment) {
        const auto* control = server.touchableView(view->first, view->second);
        // A view that is no touchable control and an index the control does not have both end in
        // the same error.
        auto middle = control ? daemon::segmentMiddle(*control, *command.segment) : std::nullopt;
        if (!middle)
            return answer.fail("view " + (command.view ? command.view->text : std::to_string(view->second)) + " has no segment " + std::to_string(*command.segment));
        touch.x = *middle;
    }
    ViewReply done { view->first, view->second };
    // The modifiers and `holdFor` play no part on this path.
    if (command.phase) {
        auto phase = protocol::touchPhaseNamed(*command.phase);
        if (!phase)
            return answer.fail("unknown touch phase " + *command.phase);
        touch.phase = *phase;
        if (auto sent = server.touch(view->first, touch); !sent)
            return answer.fail(sent.error().message);
        return answer(done);
    }
    // Empty means the command named no modifiers and the keyboard is left alone. With option held
    // and shift asked for, the touch carries shift, and option is put back afterwards.
    std::optional<std::uint64_t> heldBefore;
    if (command.modifiers) {
        auto flags = parseModifiers(*command.modifiers);
        if (!flags)
            return answer.fail(flags.error().message);
        heldBefore = keyboard.modifierFlags();
        keyboard.setModifierFlags(*flags);
    }
    touch.phase = TouchInput::Phase::Began;
    // The timer that would put the modifiers back is not set when the beginning is refused, so
    // they are restored here.
    if (auto sent = server.touch(view->first, touch); !sent) {
        if (heldBefore)
            keyboard.setModifierFlags(*heldBefore);
        return answer.fail(sent.error().message);
    }
    // Captured by value, as the timer fires after this call has returned. If the server refuses
    // the end of the touch, that is ignored and the answer still names the view.
    after(holdFor, [this, touch, view = *view, heldBefore, done, answer = std::move(answer)]() mutable {
        touch.phase = TouchInput::Phase::Ended;
        (void)TouchBarServer::install(*m_system).touch(view.first, touch);
        // The touch's events carried the keys of their moment; they are let go with it.
        if (heldBefore)
            m_system->keyboard().setModifierFlags(*heldBefore);
        // Answered after the modifiers are back, so a command sent on receiving this answer finds
        // the keyboard as it was before the touch.
        answer(done);
        return Effect { .changes = true };
    });
}

base::Result<ProcessId> Daemon::findApplication(const Name& name)
{
    auto& workspace = m_system->workspace();
    const auto& wanted = name.text;
    auto resolved = m_system->catalog().resolve(wanted);
    for (const auto* process : workspace.running()) {
        // A process without a bundle path can match only by its number, identifier or name. Where
        // two share an identifier the first in running order is taken, and the process number
        // tells them apart.
        if (std::to_string(process->pid) == wanted || process->bundleIdentifier == wanted || process->name == wanted
            || (process->bundlePath && (*process->bundlePath == wanted || *process->bundlePath == resolved)))
            return process->pid;
    }
    return base::Error::make("no running application " + wanted);
}

// Tries, in this order, an index, an identifier, a text shown and a segment's label; only the last
// sets `x`. With a bar on show, text made of digits alone is settled as an index and never reaches
// the other searches; without one it goes on to them as plain text.
base::Result<std::pair<ProcessId, ViewId>> Daemon::findView(const std::string& wanted, std::optional<double>& x)
{
    auto& server = TouchBarServer::install(*m_system);
    // These point into `top` and `items`, which must stay unchanged until the function returns.
    // The bar comes first, so its views win over the Control Strip's within each search.
    std::vector<std::pair<ProcessId, const ViewNode*>> roots;
    auto top = server.topBar();
    if (top)
        roots.push_back({ top->process, &top->tree });
    auto items = server.controlStripItems();
    for (const auto& item : items)
        roots.push_back({ item.process, &item.tree });

    std::function<const ViewNode*(const ViewNode&, const std::function<bool(const ViewNode&)>&)> walk;
    // Goes depth first and tests a node before its children, so the outermost match on a branch is
    // found. It calls itself through the std::function, hence the capture by reference.
    walk = [&walk](const ViewNode& node, const std::function<bool(const ViewNode&)>& matches) -> const ViewNode* {
        if (matches(node))
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = walk(child, matches))
                return found;
        }
        return nullptr;
    };
    // all_of holds for empty text too, so that is ruled out first or it would count as an index.
    bool isIndex = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::size_t index = 0;
    // Digits beyond the range of size_t make from_chars fail, and are an error here instead of
    // passing for index 0.
    if (isIndex && std::from_chars(wanted.data(), wanted.data() + wanted.size(), index).ec != std::errc())
        return base::Error::make("no item " + wanted + " on the Touch Bar");
    if (isIndex && top) {
        if (const auto* scrubber = walk(top->tree, [](const ViewNode& node) { return node.kind == "scrubber"; })) {
            // The index counts from zero in the scrubber's own list: with three entries, 0 to 2
            // are accepted. An entry without a "view" reads as null and fails the same test as a
            // malformed one.
            auto entries = scrubber->properties.value("items", nlohmann::json::array());
            if (!entries.is_array() || index >= entries.size() || !entries[index]["view"].is_number_unsigned())
                return base::Error::make("the scrubber has no item " + wanted);
            return std::pair { top->process, entries[index]["view"].get<ViewId>() };
        }
        // A bar without a scrubber (the context bar): its items in order, spaces left out.
        std::vector<const ViewNode*> barItems;
        // The children of a customItem are visited too, so an item nested in another gets an index
        // of its own, right after those before it in the tree.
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
        // Without a button the touch goes to the item's first child, or to the item itself when it
        // has none.
        return std::pair { top->process, item->children.empty() ? item->id : item->children.front().id };
    }
    // An item named by its identifier is touched on its view: the button in it, if any.
    for (const auto& [process, root] : roots) {
        // The bar's own node is passed over, since its identifier names the whole bar and not a
        // view on it. A node without an identifier yields null, which equals no text.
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
        // Both ends of the kind are tested, so the scrubber itself, whose kind is plain
        // "scrubber", does not count as an item.
        bool isItem = node.kind.starts_with("scrubber") && node.kind.ends_with("ItemView");
        // Handed down to the children, so a title nested at any depth finds the innermost item
        // around it. Outside an item it stays null and the titled node itself is returned.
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
        // Comes after the titles, so a view whose title equals the label is preferred to the
        // segment.
        if (auto segment = daemon::segmentLabelled(*root, wanted)) {
            x = segment->second;
            return std::pair { process, segment->first->id };
        }
    }
    return base::Error::make("no view " + wanted + " on the Touch Bar");
}

} // namespace desktop
