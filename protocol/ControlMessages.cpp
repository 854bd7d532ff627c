#include "protocol/ControlMessages.h"

#include "protocol/InputMessages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

namespace protocol {

namespace {

std::string lowercase(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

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
        current.push_back(c);
    }
    parts.push_back(current);
    return parts;
}

std::optional<std::uint64_t> modifierNamed(const std::string& name)
{
    static const std::map<std::string, std::uint64_t> modifiers {
        { "cmd", ModifierFlags::Command }, { "command", ModifierFlags::Command },
        { "shift", ModifierFlags::Shift },
        { "option", ModifierFlags::Option }, { "opt", ModifierFlags::Option }, { "alt", ModifierFlags::Option },
        { "ctrl", ModifierFlags::Control }, { "control", ModifierFlags::Control },
        { "fn", ModifierFlags::Function }, { "capslock", ModifierFlags::CapsLock },
    };
    auto found = modifiers.find(name);
    if (found == modifiers.end())
        return std::nullopt;
    return found->second;
}

// Key codes of the US keyboard layout, by the character or name on the key.
std::optional<std::uint32_t> keyNamed(const std::string& name)
{
    static const std::map<std::string, std::uint32_t> keys {
        { "a", 0 }, { "s", 1 }, { "d", 2 }, { "f", 3 }, { "h", 4 }, { "g", 5 }, { "z", 6 }, { "x", 7 },
        { "c", 8 }, { "v", 9 }, { "b", 11 }, { "q", 12 }, { "w", 13 }, { "e", 14 }, { "r", 15 },
        { "y", 16 }, { "t", 17 }, { "1", 18 }, { "2", 19 }, { "3", 20 }, { "4", 21 }, { "6", 22 },
        { "5", 23 }, { "=", 24 }, { "9", 25 }, { "7", 26 }, { "-", 27 }, { "8", 28 }, { "0", 29 },
        { "]", 30 }, { "o", 31 }, { "u", 32 }, { "[", 33 }, { "i", 34 }, { "p", 35 }, { "return", 36 },
        { "enter", 36 }, { "l", 37 }, { "j", 38 }, { "'", 39 }, { "k", 40 }, { ";", 41 }, { "\\", 42 },
        { ",", 43 }, { "/", 44 }, { "n", 45 }, { "m", 46 }, { ".", 47 }, { "tab", 48 }, { "space", 49 },
        { "`", 50 }, { "delete", 51 }, { "backspace", 51 }, { "escape", 53 }, { "esc", 53 },
        { "f1", 122 }, { "f2", 120 }, { "f3", 99 }, { "f4", 118 }, { "f5", 96 }, { "f6", 97 },
        { "f7", 98 }, { "f8", 100 }, { "f9", 101 }, { "f10", 109 }, { "f11", 103 }, { "f12", 111 },
        { "left", 123 }, { "right", 124 }, { "down", 125 }, { "up", 126 }, { "+", 24 },
    };
    auto found = keys.find(name);
    if (found == keys.end())
        return std::nullopt;
    return found->second;
}

}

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
template<typename T>
struct Unwrapped<std::optional<T>> {
    using Type = T;
};

// Reads a command's fields as the codec does, and says what was wrong as a person reads it.
// Keys the command does not list are never looked at.
struct CommandDecoder {
    const nlohmann::json& in;
    const char* verb;
    std::optional<base::Error> failure;

    template<typename T>
    void operator()(const char* key, T& value)
    {
        if (failure)
            return;
        auto found = in.find(key);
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
    Command command {};
    CommandDecoder decoder { json, Command::verb, std::nullopt };
    Command::fields(command, decoder);
    if (decoder.failure)
        return std::move(*decoder.failure);
    if constexpr (requires { command.validate(); })
        TRY(command.validate());
    return ControlCommand { std::move(command) };
}

using CommandReader = base::Result<ControlCommand> (*)(const nlohmann::json&);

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

base::Result<void> checkViewNamed(const char* verb, const std::optional<Name>& view, const std::optional<ViewId>& viewId, const std::optional<ProcessId>& pid)
{
    if (view || (viewId && pid))
        return {};
    return base::Error::make(std::string(verb) + " needs view");
}

}

base::Result<void> checkTouch(const char* verb, const std::optional<Name>& view, const std::optional<ViewId>& viewId,
    const std::optional<ProcessId>& pid, const std::optional<std::string>& phase, const std::optional<double>& seconds)
{
    TRY(checkViewNamed(verb, view, viewId, pid));
    if (phase && *phase != "began" && *phase != "moved" && *phase != "ended" && *phase != "cancelled")
        return base::Error::make("unknown touch phase " + *phase);
    // Written so that NaN fails too.
    if (seconds && !(*seconds >= 0 && *seconds <= maximumHoldSeconds)) {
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
    if (paths.empty())
        return base::Error::make("choose needs paths, an array of at least one path");
    return {};
}

base::Result<ControlCommand> decodeControlCommand(const nlohmann::json& command)
{
    if (!command.is_object())
        return base::Error::make("a command is a JSON object");
    auto verb = command.find("verb");
    if (verb == command.end() || !verb->is_string())
        return base::Error::make("the command has no verb");
    const auto& name = verb->get_ref<const std::string&>();
    auto reader = readers().find(name);
    if (reader == readers().end())
        return base::Error::make("unknown command " + name);
    return reader->second(command);
}

base::Result<void> checkControlCommand(const nlohmann::json& command)
{
    TRY(decodeControlCommand(command));
    return {};
}

nlohmann::json controlError(std::string_view message)
{
    return { { "error", std::string(message) } };
}

bool isControlError(const nlohmann::json& answer)
{
    return answer.is_object() && answer.contains("error");
}

base::Result<std::uint64_t> parseModifiers(std::string_view text)
{
    std::uint64_t flags = 0;
    if (text.empty())
        return flags;
    for (const auto& part : splitOnPlus(text)) {
        auto flag = modifierNamed(lowercase(part));
        if (!flag)
            return base::Error::make("unknown modifier \"" + part + "\"");
        if (flags & *flag)
            return base::Error::make("modifier \"" + part + "\" is named twice in " + std::string(text));
        flags |= *flag;
    }
    return flags;
}

base::Result<KeyCombination> parseKeyCombination(std::string_view text)
{
    auto parts = splitOnPlus(text);
    if (text.empty() || parts.back().empty())
        return base::Error::make("a key combination ends with its key, as in cmd+shift+space");
    KeyCombination combination;
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        auto flag = modifierNamed(lowercase(parts[index]));
        if (!flag)
            return base::Error::make("unknown modifier \"" + parts[index] + "\" in " + std::string(text));
        if (combination.modifiers & *flag)
            return base::Error::make("modifier \"" + parts[index] + "\" is named twice in " + std::string(text));
        combination.modifiers |= *flag;
    }
    auto key = keyNamed(lowercase(parts.back()));
    if (!key)
        return base::Error::make("unknown key \"" + parts.back() + "\" in " + std::string(text));
    combination.keyCode = *key;
    return combination;
}

} // namespace protocol
