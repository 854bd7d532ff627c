#include "protocol/Codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace protocol::detail {

namespace {

using Serializer = nlohmann::detail::serializer<nlohmann::json>;

// nlohmann's serializer, made only when a value needs it: most texts (a request's ids and
// names) never do, and making one reads the locale.
class LazySerializer {
public:
    explicit LazySerializer(std::string& out) : m_out(out) { }
    void dump(const nlohmann::json& value)
    {
        if (!m_serializer)
            m_serializer.emplace(nlohmann::detail::output_adapter<char>(m_out), ' ', nlohmann::json::error_handler_t::replace);
        m_serializer->dump(value, false, false, 0);
    }

private:
    std::string& m_out;
    std::optional<Serializer> m_serializer;
};

// A string nlohmann would write byte for byte between quotes: printable ASCII, no quote and no
// backslash. Anything else (escapes, UTF-8 to check or replace) is left to nlohmann.
bool isPlain(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void appendString(std::string& out, LazySerializer& serializer, std::string_view text, const nlohmann::json* value)
{
    if (isPlain(text)) {
        out += '"';
        out += text;
        out += '"';
    } else if (value) {
        serializer.dump(*value);
    } else {
        serializer.dump(nlohmann::json(std::string(text)));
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
void append(std::string& out, LazySerializer& serializer, const nlohmann::json& value)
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
    case Type::discarded: serializer.dump(value); return;
    }
}

}

void appendJson(std::string& out, const nlohmann::json& value)
{
    LazySerializer serializer(out);
    append(out, serializer, value);
}

std::string jsonText(const nlohmann::json& value)
{
    std::string text;
    appendJson(text, value);
    return text;
}

void appendMembers(std::string& out, std::vector<TextEncoder::Member>& members)
{
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return std::strcmp(a.key, b.key) < 0; });
    LazySerializer serializer(out);
    out += '{';
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index > 0)
            out += ',';
        appendString(out, serializer, members[index].key, nullptr);
        out += ':';
        members[index].write(out, members[index].value);
    }
    out += '}';
}

} // namespace protocol::detail
