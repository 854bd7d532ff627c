#pragma once

#include "base/Result.h"
#include "protocol/Codec.h"
#include "protocol/Forward.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

// Commands that drive the system from outside: the command line and the display send them.
// A command is one JSON object {"verb": V, ...fields}; its answer is an object, or
// {"error": "one line"} when it failed. On a socket a control client sends each command as the
// body of a `control.command` request and gets the answer as the reply's body.
//
//   verb                   fields                                  answer
//   status                 -                                       pid, root, socket, display, sequence
//   stop                   -                                       {} (the daemon ends after answering)
//   state                  -                                       the whole system (see the README)
//   wait-settled           -                                       sequence, once everything sent so far is handled
//   launch                 app                                     pid
//   activate, hide, quit   app                                     pid, changed
//   login                  -                                       launched (pids), once the
//                                                                  applications have quit and
//                                                                  the login items launched
//   restart-control-strip  -                                       pid (the new Control Strip process)
//   power-off              -                                       {} once every process has ended
//   key                    combo ("cmd+shift+space")               matched (a hot key took it)
//   hold                   modifiers ("shift+option", or "" for none)  flags
//   release                -                                       flags (0)
//   touch                  view (or viewId and pid), modifiers?,   pid, view (the view's id)
//                          phase?, x?
//   press-and-hold         view (or viewId and pid), seconds?      pid, view (seconds from 0 to 3600)
//   answer                 button (index or title), alert? (its    pid
//                          id) or pid?, suppressed?
//   click                  view (or viewId and pid), x?, y?        pid, view (refused with item,
//                                                                  a popup's menu item index)
//   window-key             combo ("escape", "cmd+w")               sent (a key window took it)
//   drag                   view (or viewId and pid), urls (array), pid, view
//                          row?, dropOperation? (0 on, 1 above),
//                          perform? (drop)
//   choose                 paths (array), panel? (its id) or pid?  pid, urls (those the panel
//                                                                  let through)
//   cancel-panel           panel? (its id) or pid?                 pid
//
// An application is named by bundle identifier, name or bundle path. A view is named by its
// item identifier, its id, or the index of an item in the scrubber shown on the bar. A touch
// without a phase is a tap (began, then ended); with one ("began", "ended", "cancelled") it is
// that phase alone, as the display sends while a button is held.
//
// Window verbs name a view of a window on screen: by its id (with the pid, or alone when one
// window holds it), or by its title, string value or accessibility title, the frontmost
// window first. A key goes to the key window. An open panel waits for `choose` or
// `cancel-panel`; without `panel` or `pid` the oldest waiting one is answered.
namespace ControlVerb {
inline constexpr const char* status = "status";
inline constexpr const char* stop = "stop";
inline constexpr const char* state = "state";
inline constexpr const char* waitSettled = "wait-settled";
inline constexpr const char* launch = "launch";
inline constexpr const char* activate = "activate";
inline constexpr const char* hide = "hide";
inline constexpr const char* quit = "quit";
inline constexpr const char* login = "login";
inline constexpr const char* restartControlStrip = "restart-control-strip";
inline constexpr const char* powerOff = "power-off";
inline constexpr const char* key = "key";
inline constexpr const char* hold = "hold";
inline constexpr const char* release = "release";
inline constexpr const char* touch = "touch";
inline constexpr const char* pressAndHold = "press-and-hold";
inline constexpr const char* answer = "answer";
inline constexpr const char* click = "click";
inline constexpr const char* windowKey = "window-key";
inline constexpr const char* drag = "drag";
inline constexpr const char* choose = "choose";
inline constexpr const char* cancelPanel = "cancel-panel";
} // namespace ControlVerb

struct ControlCommandRequest {
    static constexpr const char* name = "control.command";
};

// A name given as text or as a whole number: an application, a view, a button. A number is
// kept as its digits ("3" and 3 name the same).
struct Name {
    std::string text;
    static base::Result<Name> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const { return text; }
    bool operator==(const Name&) const = default;
};

// The longest press-and-hold, in seconds.
inline constexpr double maximumHoldSeconds = 3600.0;

// Each command is a struct like a message: its verb, its fields (listed once in `fields`, the
// JSON names), its Reply and its traits. `changesNothing`: it moves no state, so the sequence
// number stays. `answersLater`: its answer may come after the call that runs it returns.
// Fields are checked when the command is decoded; the daemon only runs what decoded.
struct StatusCommand {
    static constexpr const char* verb = ControlVerb::status;
    static constexpr bool changesNothing = true;
    struct Reply {
        std::int64_t pid { 0 };
        std::string root;
        std::string socket;
        std::string display;
        std::uint64_t sequence { 0 };
        static void fields(auto& self, auto& visit)
        {
            visit("pid", self.pid);
            visit("root", self.root);
            visit("socket", self.socket);
            visit("display", self.display);
            visit("sequence", self.sequence);
        }
    };
    static void fields(auto&, auto&) { }
};

struct StopCommand {
    static constexpr const char* verb = ControlVerb::stop;
    static constexpr bool answersLater = true;
    using Reply = Ack;
    static void fields(auto&, auto&) { }
};

struct StateCommand {
    static constexpr const char* verb = ControlVerb::state;
    static constexpr bool changesNothing = true;
    // The whole system, as the README lists it.
    using Reply = nlohmann::json;
    static void fields(auto&, auto&) { }
};

// A process that let a settle round pass unanswered: what the answer says holds only as far
// as it is concerned.
struct UnansweredProcess {
    ProcessId pid { 0 };
    std::string name;
    static void fields(auto& self, auto& visit)
    {
        visit("pid", self.pid);
        visit("name", self.name);
    }
};
struct SequenceReply {
    std::uint64_t sequence { 0 };
    std::optional<std::vector<UnansweredProcess>> unanswered;
    static void fields(auto& self, auto& visit)
    {
        visit("sequence", self.sequence);
        visit("unanswered", self.unanswered);
    }
};
struct WaitSettledCommand {
    static constexpr const char* verb = ControlVerb::waitSettled;
    static constexpr bool changesNothing = true;
    static constexpr bool answersLater = true;
    using Reply = SequenceReply;
    static void fields(auto&, auto&) { }
};

struct ProcessReply {
    ProcessId pid { 0 };
    static void fields(auto& self, auto& visit) { visit("pid", self.pid); }
};
struct LaunchReply {
    ProcessId pid { 0 };
    std::optional<std::vector<UnansweredProcess>> unanswered;
    static void fields(auto& self, auto& visit)
    {
        visit("pid", self.pid);
        visit("unanswered", self.unanswered);
    }
};
// Answered once the process has connected and run its launch, or has ended.
struct LaunchCommand {
    static constexpr const char* verb = ControlVerb::launch;
    static constexpr bool answersLater = true;
    using Reply = LaunchReply;
    Name app;
    static void fields(auto& self, auto& visit) { visit("app", self.app); }
};

struct ApplicationChangeReply {
    ProcessId pid { 0 };
    bool changed { false };
    static void fields(auto& self, auto& visit)
    {
        visit("pid", self.pid);
        visit("changed", self.changed);
    }
};
// Activate, hide and quit: the same fields, one verb each.
template<const char* const& Verb>
struct ApplicationCommand {
    static constexpr const char* verb = Verb;
    using Reply = ApplicationChangeReply;
    Name app;
    static void fields(auto& self, auto& visit) { visit("app", self.app); }
};
using ActivateCommand = ApplicationCommand<ControlVerb::activate>;
using HideCommand = ApplicationCommand<ControlVerb::hide>;
using QuitCommand = ApplicationCommand<ControlVerb::quit>;

struct LoginReply {
    std::vector<ProcessId> launched;
    static void fields(auto& self, auto& visit) { visit("launched", self.launched); }
};
struct LoginCommand {
    static constexpr const char* verb = ControlVerb::login;
    static constexpr bool answersLater = true;
    using Reply = LoginReply;
    static void fields(auto&, auto&) { }
};

struct RestartControlStripCommand {
    static constexpr const char* verb = ControlVerb::restartControlStrip;
    static constexpr bool answersLater = true;
    using Reply = ProcessReply;
    static void fields(auto&, auto&) { }
};

struct PowerOffCommand {
    static constexpr const char* verb = ControlVerb::powerOff;
    static constexpr bool answersLater = true;
    using Reply = Ack;
    static void fields(auto&, auto&) { }
};

struct KeyCommand {
    static constexpr const char* verb = ControlVerb::key;
    struct Reply {
        bool matched { false };
        static void fields(auto& self, auto& visit) { visit("matched", self.matched); }
    };
    std::string combo;
    static void fields(auto& self, auto& visit) { visit("combo", self.combo); }
};

struct FlagsReply {
    std::uint64_t flags { 0 };
    static void fields(auto& self, auto& visit) { visit("flags", self.flags); }
};
struct HoldCommand {
    static constexpr const char* verb = ControlVerb::hold;
    using Reply = FlagsReply;
    std::string modifiers;
    static void fields(auto& self, auto& visit) { visit("modifiers", self.modifiers); }
};
struct ReleaseCommand {
    static constexpr const char* verb = ControlVerb::release;
    using Reply = FlagsReply;
    static void fields(auto&, auto&) { }
};

// A view named by its text (identifier, title, index), or exactly by its id and process.
struct ViewReply {
    ProcessId pid { 0 };
    ViewId view { 0 };
    static void fields(auto& self, auto& visit)
    {
        visit("pid", self.pid);
        visit("view", self.view);
    }
};

// Whether a touch names its view, its phase is known and its hold is within bounds.
base::Result<void> checkTouch(const char* verb, const std::optional<Name>& view, const std::optional<ViewId>& viewId,
    const std::optional<ProcessId>& pid, const std::optional<std::string>& phase, const std::optional<double>& seconds);

// touch: a tap, or one phase of a touch; press-and-hold: a touch held for `seconds`.
template<const char* const& Verb>
struct TouchCommandFor {
    static constexpr const char* verb = Verb;
    static constexpr bool answersLater = true;
    using Reply = ViewReply;
    std::optional<Name> view;
    std::optional<ViewId> viewId;
    std::optional<ProcessId> pid;
    std::optional<std::string> modifiers;
    // "began", "moved", "ended" or "cancelled": that phase alone, answered at once.
    std::optional<std::string> phase;
    std::optional<double> x;
    // The segment with this index (0 first) of the segmented control named: the touch lands in
    // its middle.
    std::optional<std::uint64_t> segment;
    // From 0 to maximumHoldSeconds; the daemon's hold duration when absent.
    std::optional<double> seconds;
    static void fields(auto& self, auto& visit)
    {
        visit("view", self.view);
        visit("viewId", self.viewId);
        visit("pid", self.pid);
        visit("modifiers", self.modifiers);
        visit("phase", self.phase);
        visit("x", self.x);
        visit("segment", self.segment);
        visit("seconds", self.seconds);
    }
    base::Result<void> validate() const { return checkTouch(verb, view, viewId, pid, phase, seconds); }
};
using TouchCommand = TouchCommandFor<ControlVerb::touch>;
using PressAndHoldCommand = TouchCommandFor<ControlVerb::pressAndHold>;

struct AnswerCommand {
    static constexpr const char* verb = ControlVerb::answer;
    using Reply = ProcessReply;
    // Its index or its title.
    Name button;
    std::optional<std::uint64_t> alert;
    std::optional<ProcessId> pid;
    std::optional<bool> suppressed;
    static void fields(auto& self, auto& visit)
    {
        visit("button", self.button);
        visit("alert", self.alert);
        visit("pid", self.pid);
        visit("suppressed", self.suppressed);
    }
};

struct ClickCommand {
    static constexpr const char* verb = ControlVerb::click;
    using Reply = ViewReply;
    std::optional<Name> view;
    std::optional<ViewId> viewId;
    std::optional<ProcessId> pid;
    std::optional<double> x;
    std::optional<double> y;
    // The segment (a tab) with this index of the segmented control named.
    std::optional<std::uint64_t> segment;
    // A popup's menu item by its index: refused, a person clicks in its row.
    std::optional<std::int64_t> item;
    static void fields(auto& self, auto& visit)
    {
        visit("view", self.view);
        visit("viewId", self.viewId);
        visit("pid", self.pid);
        visit("x", self.x);
        visit("y", self.y);
        visit("segment", self.segment);
        visit("item", self.item);
    }
    base::Result<void> validate() const;
};

struct WindowKeyCommand {
    static constexpr const char* verb = ControlVerb::windowKey;
    struct Reply {
        bool sent { false };
        static void fields(auto& self, auto& visit) { visit("sent", self.sent); }
    };
    std::string combo;
    static void fields(auto& self, auto& visit) { visit("combo", self.combo); }
};

struct DragCommand {
    static constexpr const char* verb = ControlVerb::drag;
    using Reply = ViewReply;
    std::optional<Name> view;
    std::optional<ViewId> viewId;
    std::optional<ProcessId> pid;
    std::vector<std::string> urls;
    std::optional<std::int64_t> row;
    // 0: on the row, 1: above it.
    std::optional<std::int64_t> dropOperation;
    std::optional<bool> perform;
    static void fields(auto& self, auto& visit)
    {
        visit("view", self.view);
        visit("viewId", self.viewId);
        visit("pid", self.pid);
        visit("urls", self.urls);
        visit("row", self.row);
        visit("dropOperation", self.dropOperation);
        visit("perform", self.perform);
    }
    base::Result<void> validate() const;
};

struct PanelReply {
    ProcessId pid { 0 };
    std::vector<std::string> urls;
    static void fields(auto& self, auto& visit)
    {
        visit("pid", self.pid);
        visit("urls", self.urls);
    }
};
struct ChooseCommand {
    static constexpr const char* verb = ControlVerb::choose;
    using Reply = PanelReply;
    std::vector<std::string> paths;
    std::optional<std::uint64_t> panel;
    std::optional<ProcessId> pid;
    static void fields(auto& self, auto& visit)
    {
        visit("paths", self.paths);
        visit("panel", self.panel);
        visit("pid", self.pid);
    }
    base::Result<void> validate() const;
};
struct CancelPanelCommand {
    static constexpr const char* verb = ControlVerb::cancelPanel;
    using Reply = PanelReply;
    std::optional<std::uint64_t> panel;
    std::optional<ProcessId> pid;
    static void fields(auto& self, auto& visit)
    {
        visit("panel", self.panel);
        visit("pid", self.pid);
    }
};

using ControlCommand = std::variant<StatusCommand, StopCommand, StateCommand, WaitSettledCommand, LaunchCommand,
    ActivateCommand, HideCommand, QuitCommand, LoginCommand, RestartControlStripCommand, PowerOffCommand, KeyCommand,
    HoldCommand, ReleaseCommand, TouchCommand, PressAndHoldCommand, AnswerCommand, ClickCommand, WindowKeyCommand,
    DragCommand, ChooseCommand, CancelPanelCommand>;

template<typename Command>
constexpr bool answersLater = [] {
    if constexpr (requires { Command::answersLater; })
        return Command::answersLater;
    else
        return false;
}();

// The command a JSON object holds, its fields checked: the verb must be known, a required field
// present ("touch needs view"), every field of its type ("click: x has the wrong type: expected
// a number"). Never throws, and reads no deeper than the fields it knows.
base::Result<ControlCommand> decodeControlCommand(const nlohmann::json& command);
// The same, for a client that only wants to know whether the daemon would run it.
base::Result<void> checkControlCommand(const nlohmann::json& command);

// {"error": message}.
nlohmann::json controlError(std::string_view message);
bool isControlError(const nlohmann::json& answer);

// A key combination: "cmd+shift+space", "option+tab", "ctrl+f5". Modifier names: cmd/command,
// shift, option/opt/alt, ctrl/control, fn, capslock. Key names: a-z, 0-9, space, return/enter,
// tab, escape/esc, delete/backspace, f1-f12, left, right, up, down, and the punctuation keys.
struct KeyCombination {
    std::uint32_t keyCode { 0 };
    std::uint64_t modifiers { 0 };
};
base::Result<KeyCombination> parseKeyCombination(std::string_view text);
// Modifier names only ("shift+option"); an empty text is no modifiers.
base::Result<std::uint64_t> parseModifiers(std::string_view text);

} // namespace protocol
