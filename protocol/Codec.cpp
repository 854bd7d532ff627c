#include "protocol/Codec.h"

#include "protocol/JsonParser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace protocol {

base::Result<JsonText> JsonText::fromJson(const nlohmann::json& json)
{
    return JsonText { detail::jsonText(json) };
}

nlohmann::json JsonText::toJson() const
{
    auto value = parseJson(text);
    return value ? std::move(*value) : nlohmann::json(nullptr);
}

} // namespace protocol

namespace protocol::detail {

namespace {

// A name nlohmann would write byte for byte between quotes: printable ASCII, no quote and no
// backslash. Anything else (escapes, UTF-8 to check or replace) is written by nlohmann.
bool isPlain(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

template<typename Integer>
void appendInteger(std::string& out, Integer number)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

} // namespace

void appendScalar(std::string& out, std::string_view text)
{
    if (isPlain(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        appendJson(out, nlohmann::json(std::string(text)));
    }
}

void appendScalar(std::string& out, bool value)
{
    out += value ? "true" : "false";
}

void appendScalar(std::string& out, std::int64_t value)
{
    appendInteger(out, value);
}

void appendScalar(std::string& out, std::uint64_t value)
{
    appendInteger(out, value);
}

void appendScalar(std::string& out, double value)
{
    appendJson(out, nlohmann::json(value));
}

// nlohmann's own writer: a hand-written walk beside it gained a few per cent on a bar of a
// thousand applications (switcher_bench, json.write_ours_us against json.write_plain_us), too
// little to keep a second writer that must agree with the library byte for byte.
void appendJson(std::string& out, const nlohmann::json& value)
{
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    out += '{';
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index > 0)
            out += ',';
        appendScalar(out, std::string_view(members[index].key));
        out += ':';
        members[index].write(out, members[index].value);
    }
    out += '}';
}

} // namespace protocol::detail
