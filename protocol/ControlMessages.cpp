/*
 * Turns a control command's JSON object into its typed alternative of ControlCommand, and key or
 * modifier text into codes and flags. decodeControlCommand looks the verb up in a table built from
 * the variant; the reader found there fills the command's fields and then runs its validate, if it
 * has one. checkControlCommand takes the same path and drops the decoded command. parseModifiers
 * and parseKeyCombination stand apart from this: decoding leaves combo and modifier fields as
 * plain text. Failures come back as a base::Error whose message is meant for a person.
 */
#include "protocol/ControlMessages.h"

#include "base/Text.h"
#include "protocol/InputMessages.h"
#include "protocol/ViewTree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace protocol {

namespace {

// Splits "cmd+shift+a" into "cmd", "shift" and "a". The result has at least one part, so back()
// can be called on it; "cmd+" ends in an empty part, which both callers refuse.
std::vector<std::string> splitOnPlus(std::string_view text)
{
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        // A '+' at the end, or right after another '+', is the key itself ("cmd++").
        if (c == '+' && !current.empty()) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        // In "cmd++" the first '+' closes "cmd"; the second finds current empty and lands here, so
        // the parts are "cmd" and "+".
        current.push_back(c);
    }
    parts.push_back(current);
    return parts;
}

// Matches lowercase names only, so callers lowercase first. Several names share a flag, which is
// why "opt+alt" is refused as a repeat.
std::optional<std::uint64_t> modifierNamed(const std::string& name)
{
    static const std::map<std::string, std::uint64_t> modifiers {
        { "cmd", ModifierFlags::Command },
        { "command", ModifierFlags::Command },
        { "shift", ModifierFlags::Shift },
        { "option", ModifierFlags::Option },
        { "opt", ModifierFlags::Option },
        { "alt", ModifierFlags::Option },
        { "ctrl", ModifierFlags::Control },
        { "control", ModifierFlags::Control },
        { "fn", ModifierFlags::Function },
        { "capslock", ModifierFlags::CapsLock },
    };
    auto found = modifiers.find(name);
    if (found == modifiers.end())
        return std::nullopt;
    return found->second;
}

// Key codes of the US keyboard layout, by the character or name on the key.
std::optional<std::uint32_t> keyNamed(const std::string& name)
{
    using enum KeyCode;
    // "+" and "=" give the same key code, and no Shift is added: "cmd++" yields that code with
    // Command alone.
    static const std::map<std::string, std::uint32_t> keys {
        { "a", raw(a) },
        { "s", raw(s) },
        { "d", raw(d) },
        { "f", raw(f) },
        { "h", raw(h) },
        { "g", raw(g) },
        { "z", raw(z) },
        { "x", raw(x) },
        { "c", raw(c) },
        { "v", raw(v) },
        { "b", raw(b) },
        { "q", raw(q) },
        { "w", raw(w) },
        { "e", raw(e) },
        { "r", raw(r) },
        { "y", raw(y) },
        { "t", raw(t) },
        { "1", raw(one) },
        { "2", raw(two) },
        { "3", raw(three) },
        { "4", raw(four) },
        { "6", raw(six) },
        { "5", raw(five) },
        { "=", raw(equal) },
        { "9", raw(nine) },
        { "7", raw(seven) },
        { "-", raw(minus) },
        { "8", raw(eight) },
        { "0", raw(zero) },
        { "]", raw(rightBracket) },
        { "o", raw(o) },
        { "u", raw(u) },
        { "[", raw(leftBracket) },
        { "i", raw(i) },
        { "p", raw(p) },
        { "return", raw(returnKey) },
        { "enter", raw(returnKey) },
        { "l", raw(l) },
        { "j", raw(j) },
        { "'", raw(quote) },
        { "k", raw(k) },
        { ";", raw(semicolon) },
        { "\\", raw(backslash) },
        { ",", raw(comma) },
        { "/", raw(slash) },
        { "n", raw(n) },
        { "m", raw(m) },
        { ".", raw(period) },
        { "tab", raw(tab) },
        { "space", raw(space) },
        { "`", raw(grave) },
        { "delete", raw(deleteKey) },
        { "backspace", raw(deleteKey) },
        { "escape", raw(escape) },
        { "esc", raw(escape) },
        { "f1", raw(f1) },
        { "f2", raw(f2) },
        { "f3", raw(f3) },
        { "f4", raw(f4) },
        { "f5", raw(f5) },
        { "f6", raw(f6) },
        { "f7", raw(f7) },
        { "f8", raw(f8) },
        { "f9", raw(f9) },
        { "f10", raw(f10) },
        { "f11", raw(f11) },
        { "f12", raw(f12) },
        { "left", raw(leftArrow) },
        { "right", raw(rightArrow) },
        { "down", raw(downArrow) },
        { "up", raw(upArrow) },
        { "+", raw(equal) },
    };
    auto found = keys.find(name);
    if (found == keys.end())
        return std::nullopt;
    return found->second;
}

} // namespace

// Unsigned is tested first because is_number_integer is also true for unsigned values, and reading
// one above the int64_t range as signed would change it. 3 becomes "3" and -1 becomes "-1"; 3.0 is
// a floating-point number and is refused.
base::Result<Name> Name::fromJson(const nlohmann::json& json)
{
    if (json.is_string())
        return Name { json.get<std::string>() };
    if (json.is_number_unsigned())
        return Name { std::to_string(json.get<std::uint64_t>()) };
    if (json.is_number_integer())
        return Name { std::to_string(json.get<std::int64_t>()) };
    return base::Error::make("expected a name or a whole number");
}

namespace {

template<typename T>
struct Unwrapped {
    using Type = T;
};
// Lets an optional field be decoded as the value inside it: std::optional<double> is read as a
// double and then assigned. Absence is dealt with by CommandDecoder before any decoding.
template<typename T>
struct Unwrapped<std::optional<T>> {
    using Type = T;
};

// Reads a command's fields as the codec does, and says what was wrong as a person reads it.
// Keys the command does not list are never looked at.
struct CommandDecoder {
    // Only a reference, so the JSON must outlive the decoder; decodeCommand uses both within one
    // call.
    const nlohmann::json& in;
    const char* verb;
    // Holds the first failure. Once it is set the remaining fields are skipped, so the message
    // names the first bad field in the order `fields` lists them.
    std::optional<base::Error> failure;

    template<typename T>
    void operator()(const char* key, T& value)
    {
        if (failure)
            return;
        auto found = in.find(key);
        // An explicit null counts as absent. An optional field then stays empty, while a required
        // one fails: {"verb":"launch","app":null} gives "launch needs app".
        if (found == in.end() || found->is_null()) {
            if constexpr (!detail::IsOptional<T>::value)
                failure = base::Error::make(std::string(verb) + " needs " + key);
            return;
        }
        auto decoded = detail::decodeValue<typename Unwrapped<T>::Type>(*found);
        if (!decoded) {
            failure = base::Error::make(std::string(verb) + ": " + key + " has the wrong type: " + decoded.error().message);
            return;
        }
        value = decoded.releaseValue();
    }
};

template<typename Command>
base::Result<ControlCommand> decodeCommand(const nlohmann::json& json)
{
    // Value-initialized, because the decoder leaves absent optional fields untouched.
    Command command {};
    CommandDecoder decoder { json, Command::verb, std::nullopt };
    Command::fields(command, decoder);
    if (decoder.failure)
        return std::move(*decoder.failure);
    // Rules that span fields run only once all fields have decoded. A command without a validate
    // method skips this at compile time.
    if constexpr (requires { command.validate(); })
        TRY(command.validate());
    return ControlCommand { std::move(command) };
}

using CommandReader = base::Result<ControlCommand> (*)(const nlohmann::json&);

// Pairs the verb of each variant alternative with its decodeCommand instance, so a type added to
// ControlCommand becomes decodable without an edit here. The keys are views of static verb
// constants and stay valid as long as the table. Verbs must differ, since a map keeps one entry
// per key.
template<std::size_t... Index>
std::map<std::string_view, CommandReader> makeReaders(std::index_sequence<Index...>)
{
    return { { std::variant_alternative_t<Index, ControlCommand>::verb, &decodeCommand<std::variant_alternative_t<Index, ControlCommand>> }... };
}

// Every verb with its reader, from the list of commands itself.
const std::map<std::string_view, CommandReader>& readers()
{
    static const auto table = makeReaders(std::make_index_sequence<std::variant_size_v<ControlCommand>> {});
    return table;
}

// A view id counts only together with its process: viewId alone, or pid alone, is answered with
// "needs view". When view is given, the other two are not looked at.
base::Result<void> checkViewNamed(const char* verb, const std::optional<Name>& view, const std::optional<ViewId>& viewId, const std::optional<ProcessId>& pid)
{
    if (view || (viewId && pid))
        return {};
    return base::Error::make(std::string(verb) + " needs view");
}

} // namespace

// Shared by touch and press-and-hold, with verb telling them apart in the messages. The first rule
// broken is the one reported: view, then phase, then seconds.
base::Result<void> checkTouch(const char* verb, const std::optional<Name>& view, const std::optional<ViewId>& viewId,
    const std::optional<ProcessId>& pid, const std::optional<std::string>& phase, const std::optional<double>& seconds)
{
    TRY(checkViewNamed(verb, view, viewId, pid));
    if (phase && !touchPhaseNamed(*phase))
        return base::Error::make("unknown touch phase " + *phase);
    // Written so that NaN fails too.
    if (seconds && !(*seconds >= 0 && *seconds <= maximumHoldSeconds)) {
        // %g drops trailing zeros, so the limit reads "3600". Both 0 and 3600 themselves are
        // accepted.
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", maximumHoldSeconds);
        return base::Error::make(std::string(verb) + ": seconds must be from 0 to " + limit);
    }
    return {};
}

base::Result<void> ClickCommand::validate() const
{
    return checkViewNamed(verb, view, viewId, pid);
}

base::Result<void> DragCommand::validate() const
{
    return checkViewNamed(verb, view, viewId, pid);
}

base::Result<void> ChooseCommand::validate() const
{
    // A missing or null paths has already failed in the decoder; this catches an empty array.
    if (paths.empty())
        return base::Error::make("choose needs paths, an array of at least one path");
    return {};
}

base::Result<ControlCommand> decodeControlCommand(const nlohmann::json& command)
{
    if (!command.is_object())
        return base::Error::make("a command is a JSON object");
    auto verb = command.find("verb");
    // The type check must come before get_ref below, which throws when the value is not a string.
    if (verb == command.end() || !verb->is_string())
        return base::Error::make("the command has no verb");
    const auto& name = verb->get_ref<const std::string&>();
    auto reader = readers().find(name);
    if (reader == readers().end())
        return base::Error::make("unknown command " + name);
    return reader->second(command);
}

// Decodes in full, so its verdict and message are the same as decodeControlCommand's.
base::Result<void> checkControlCommand(const nlohmann::json& command)
{
    TRY(decodeControlCommand(command));
    return {};
}

nlohmann::json controlError(std::string_view message)
{
    return { { "error", std::string(message) } };
}

// The key alone decides, whatever its value, so a successful reply must not have a field called
// "error".
bool isControlError(const nlohmann::json& answer)
{
    return answer.is_object() && answer.contains("error");
}

base::Result<std::uint64_t> parseModifiers(std::string_view text)
{
    std::uint64_t flags = 0;
    // Without this early return, the split would give one empty part and fail as an unknown
    // modifier.
    if (text.empty())
        return flags;
    for (const auto& part : splitOnPlus(text)) {
        auto flag = modifierNamed(base::asciiLowercase(part));
        if (!flag)
            return base::Error::make("unknown modifier \"" + part + "\"");
        // Flags are compared, not spellings: in "cmd+command" the second part finds the Command
        // bit already set. The messages quote the part as typed, before lowercasing.
        if (flags & *flag)
            return base::Error::make("modifier \"" + part + "\" is named twice in " + std::string(text));
        flags |= *flag;
    }
    return flags;
}

// The last part is the key and those before it are modifiers, so "cmd" alone fails as an unknown
// key and "a+b" as an unknown modifier. A bare key such as "f5" is accepted with modifiers 0.
base::Result<KeyCombination> parseKeyCombination(std::string_view text)
{
    auto parts = splitOnPlus(text);
    if (text.empty() || parts.back().empty())
        return base::Error::make("a key combination ends with its key, as in cmd+shift+space");
    KeyCombination combination;
    // Stops before the last part. Writing index + 1 < size avoids subtracting from an unsigned
    // size.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        auto flag = modifierNamed(base::asciiLowercase(parts[index]));
        if (!flag)
            return base::Error::make("unknown modifier \"" + parts[index] + "\" in " + std::string(text));
        if (combination.modifiers & *flag)
            return base::Error::make("modifier \"" + parts[index] + "\" is named twice in " + std::string(text));
        combination.modifiers |= *flag;
    }
    auto key = keyNamed(base::asciiLowercase(parts.back()));
    if (!key)
        return base::Error::make("unknown key \"" + parts.back() + "\" in " + std::string(text));
    combination.keyCode = *key;
    return combination;
}

} // namespace protocol
