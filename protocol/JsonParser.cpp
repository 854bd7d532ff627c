#include "protocol/JsonParser.h"

#include <simdjson.h>

#include <cstring>
#include <vector>

namespace protocol {

namespace {

// Texts up to this size go through the fast reader, whose buffers grow to the largest text it
// has read and stay; a larger one (rare: the limit of a message is far above) is read by
// nlohmann alone.
constexpr std::size_t fastReaderLimit = 4 * 1024 * 1024;

// nlohmann reads "-0" as a signed integer and "0" as an unsigned one; the fast reader gives
// both as the same number. A text holding that token anywhere, even inside a string, is left to
// nlohmann.
bool holdsNegativeZeroInteger(std::string_view text)
{
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
        auto next = at + 2 < text.size() ? text[at + 2] : ' ';
        if (next != '.' && next != 'e' && next != 'E')
            return true;
    }
    return false;
}

nlohmann::json convert(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        nlohmann::json object = nlohmann::json::object();
        auto& members = object.get_ref<nlohmann::json::object_t&>();
        // A repeated key keeps its last value, as nlohmann's reader does.
        for (auto [key, value] : simdjson::dom::object(element))
            members.insert_or_assign(std::string(key), convert(value));
        return object;
    }
    case Type::ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        auto& elements = array.get_ref<nlohmann::json::array_t&>();
        auto source = simdjson::dom::array(element);
        elements.reserve(source.size());
        for (auto value : source)
            elements.push_back(convert(value));
        return array;
    }
    case Type::STRING:
        return std::string(std::string_view(element));
    case Type::INT64: {
        auto number = std::int64_t(element);
        // Without a sign nlohmann keeps an integer unsigned.
        if (number >= 0)
            return static_cast<std::uint64_t>(number);
        return number;
    }
    case Type::UINT64:
        return std::uint64_t(element);
    case Type::DOUBLE:
        return double(element);
    case Type::BOOL:
        return bool(element);
    case Type::NULL_VALUE:
        return nullptr;
    }
    return nullptr;
}

std::optional<nlohmann::json> parseWithNlohmann(std::string_view text)
{
    if (!nestsWithin(text, maximumJsonDepth))
        return std::nullopt;
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace

bool nestsWithin(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (inString) {
            if (c == '\\')
                ++index;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
            // A value inside the innermost array or object is one level more, as the fast
            // reader counts it.
            if (depth + 1 > limit)
                return false;
            inString = c == '"';
            // The rest of a number or a literal is read as its own characters: none of them
            // opens anything.
        }
    }
    return true;
}

std::optional<nlohmann::json> parseJson(std::string_view text)
{
    // Neither reader may stop at a NUL byte and take what comes after it for nothing.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (text.empty() || text.size() > fastReaderLimit || holdsNegativeZeroInteger(text))
        return parseWithNlohmann(text);
    // Made with the depth bound, which it keeps as its buffers grow; without it, nlohmann reads.
    thread_local simdjson::dom::parser parser(fastReaderLimit);
    thread_local bool bounded = parser.allocate(4096, maximumJsonDepth) == simdjson::SUCCESS;
    if (!bounded)
        return parseWithNlohmann(text);
    // The fast reader reads a little past the end of a text; a copy with that room, in a buffer
    // kept from text to text, gives it that without allocating each time.
    thread_local std::vector<char> padded;
    padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded.data(), text.data(), text.size());
    std::memset(padded.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    if (auto failed = parser.parse(padded.data(), text.size(), false).get(root); failed != simdjson::SUCCESS) {
        if (failed == simdjson::DEPTH_ERROR)
            return std::nullopt;
        // Whatever else the fast reader refuses, nlohmann decides: a number too large for 64
        // bits, a byte-order mark.
        return parseWithNlohmann(text);
    }
    return convert(root);
}

} // namespace protocol
