#pragma once

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
//   press-and-hold         view (or viewId and pid), seconds?      pid, view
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
}

struct ControlCommandRequest {
    static constexpr const char* name = "control.command";
};

struct ControlVerbSchema {
    const char* verb;
    // Fields that must be present, as strings unless listed in `numericFields`.
    std::vector<const char*> requiredFields;
};
// Every verb with its required fields.
const std::vector<ControlVerbSchema>& controlVerbs();
// Whether the command names a known verb and has its required fields.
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
