#include "protocol/Codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace protocol::detail {

namespace {

using Serializer = nlohmann::detail::serializer<nlohmann::json>;

// A string nlohmann would write byte for byte between quotes: printable ASCII, no quote and no
// backslash. Anything else (escapes, UTF-8 to check or replace) is left to nlohmann.
bool isPlain(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void appendString(std::string& out, Serializer& serializer, std::string_view text, const nlohmann::json* value)
{
    if (isPlain(text)) {
        out += '"';
        out += text;
        out += '"';
    } else if (value) {
        serializer.dump(*value, false, false, 0);
    } else {
        serializer.dump(nlohmann::json(std::string(text)), false, false, 0);
    }
}

template<typename Integer>
void appendInteger(std::string& out, Integer number)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

// The same text as nlohmann's dump, written with the plain cases (structure, ASCII strings and
// integers) done here and the rest (floating-point numbers, escapes, binary) by nlohmann's own
// serializer on the same string: a view tree is mostly plain, and dump spends its time checking
// every byte of every string.
void append(std::string& out, Serializer& serializer, const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, serializer, key, nullptr);
            out += ':';
            append(out, serializer, member);
        }
        out += '}';
        return;
    }
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
            if (!first)
                out += ',';
            first = false;
            append(out, serializer, element);
        }
        out += ']';
        return;
    }
    case Type::string: appendString(out, serializer, value.get_ref<const std::string&>(), &value); return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::null: out += "null"; return;
    case Type::number_integer: appendInteger(out, value.get<std::int64_t>()); return;
    case Type::number_unsigned: appendInteger(out, value.get<std::uint64_t>()); return;
    case Type::number_float:
    case Type::binary:
    case Type::discarded: serializer.dump(value, false, false, 0); return;
    }
}

}

std::string jsonText(const nlohmann::json& value)
{
    std::string text;
    Serializer serializer(nlohmann::detail::output_adapter<char>(text), ' ', nlohmann::json::error_handler_t::replace);
    append(text, serializer, value);
    return text;
}

void appendMembers(std::string& out, std::vector<std::pair<const char*, std::string>>& members)
{
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    out += '{';
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index > 0)
            out += ',';
        out += jsonText(members[index].first);
        out += ':';
        out += members[index].second;
    }
    out += '}';
}

} // namespace protocol::detail
