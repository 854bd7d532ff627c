#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Nested containers deeper than this are refused rather than walked recursively, so a hostile
// file cannot exhaust the stack.
constexpr int maximumDepth = 512;

// libplist writes a keyed-archive reference in at most four bytes, cutting larger ones short;
// archives never need more.
constexpr std::uint64_t maximumUid = std::numeric_limits<std::uint32_t>::max();

// libplist keeps one 64-bit integer per node and marks values above INT64_MAX by a wider
// stored width, which its public interface does not expose. Comparing against a node made by
// plist_new_uint (always the narrow width) tells the two apart, since the comparison looks at
// the width too.
bool isWideInteger(plist_t node, std::uint64_t value)
{
    Node narrow(plist_new_uint(value));
    return !plist_compare_node_value(node, narrow.get());
}

// The only public way to make a wide integer node is to parse one.
Node wideIntegerNode(std::uint64_t value)
{
    auto xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return Node(node);
}

// libplist keeps a date as the double that the binary format stores, but its accessors hand it
// out as whole seconds and microseconds, which drops the sign of a moment within a second
// before the reference date and everything finer than a microsecond. A one-object binary list
// carries the double whole, so dates go through one in both directions.
constexpr std::size_t binaryDateOffset = 8;
constexpr unsigned char binaryDateMarker = 0x33;

double dateSeconds(plist_t node)
{
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_bin_free)> owner(bytes, &plist_to_bin_free);
    if (bytes && length >= binaryDateOffset + 9 && static_cast<unsigned char>(bytes[binaryDateOffset]) == binaryDateMarker) {
        std::uint64_t bits = 0;
        for (std::size_t index = 1; index <= 8; ++index)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[binaryDateOffset + index]);
        return std::bit_cast<double>(bits);
    }
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    return seconds + static_cast<double>(microseconds) / 1e6;
}

Node dateNode(double secondsSinceReferenceDate)
{
    // "bplist00", the date object, a one-entry offset table, then the trailer: 1-byte offsets
    // and references, one object, the root is object 0, the table at byte 17.
    std::string bytes = "bplist00";
    bytes.push_back(static_cast<char>(binaryDateMarker));
    auto bits = std::bit_cast<std::uint64_t>(secondsSinceReferenceDate);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    bytes.push_back(static_cast<char>(binaryDateOffset));
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = 17;
    bytes += trailer;
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    if (node && plist_get_node_type(node) == PLIST_DATE)
        return Node(node);
    plist_free(node);
    double whole = std::trunc(secondsSinceReferenceDate);
    return Node(plist_new_date(static_cast<std::int32_t>(whole),
        static_cast<std::int32_t>(std::lround((secondsSinceReferenceDate - whole) * 1e6))));
}

// A binary date is a plain double. The XML form is an ISO 8601 text with a four-digit year, and
// libplist does not pad the year with zeros, so there a date must fall within the years 1000
// to 9999.
constexpr double firstXmlDate = -31'588'531'200.0; // 1000-01-01T00:00:00Z
constexpr double endOfXmlDates = 252'423'993'600.0; // 10000-01-01T00:00:00Z

bool fitsDate(double seconds, bool asXml)
{
    if (!std::isfinite(seconds))
        return false;
    return !asXml || (seconds >= firstXmlDate && seconds < endOfXmlDates);
}

// libplist 2.2 trusts the structure of a binary file more than a file from outside deserves:
// it aborts when it hands out a dictionary key holding a NUL character, recurses once per level
// of nesting (a deep file overflows the stack), and copies an object once per reference to it,
// so a few hundred bytes of containers that each refer twice to the next expand to billions of
// nodes. This walks the object graph from the root first, each object once, and names the first
// such fault; anything else malformed is left to libplist to refuse. The walk's work is bounded
// by the node limit, since each container it opens adds its references to the expanded size.
std::optional<std::string> binaryStructureFault(std::string_view bytes)
{
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < 8 + trailerSize)
        return std::nullopt;
    auto unsignedAt = [&](std::size_t offset, std::size_t width) -> std::optional<std::uint64_t> {
        if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index)
            value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
        return value;
    };
    std::size_t trailer = bytes.size() - trailerSize;
    auto offsetSize = static_cast<std::size_t>(static_cast<unsigned char>(bytes[trailer + 6]));
    auto referenceSize = static_cast<std::size_t>(static_cast<unsigned char>(bytes[trailer + 7]));
    auto objectCount = unsignedAt(trailer + 8, 8);
    auto topObject = unsignedAt(trailer + 16, 8);
    auto tableOffset = unsignedAt(trailer + 24, 8);
    if (!objectCount || !topObject || !tableOffset || offsetSize == 0 || offsetSize > 8 || referenceSize == 0
        || referenceSize > 8 || *objectCount > bytes.size() || *tableOffset > bytes.size())
        return std::nullopt;

    auto objectOffset = [&](std::uint64_t object) -> std::optional<std::size_t> {
        if (object >= *objectCount)
            return std::nullopt;
        auto offset = unsignedAt(static_cast<std::size_t>(*tableOffset + object * offsetSize), offsetSize);
        if (!offset || *offset >= bytes.size())
            return std::nullopt;
        return static_cast<std::size_t>(*offset);
    };
    // The element count of the object at `offset`, and where its contents start.
    auto countAt = [&](std::size_t offset) -> std::optional<std::pair<std::uint64_t, std::size_t>> {
        auto marker = static_cast<unsigned char>(bytes[offset]);
        if ((marker & 0x0F) != 0x0F)
            return std::pair<std::uint64_t, std::size_t>(marker & 0x0F, offset + 1);
        if (offset + 1 >= bytes.size() || (static_cast<unsigned char>(bytes[offset + 1]) & 0xF0) != 0x10)
            return std::nullopt;
        std::size_t width = std::size_t { 1 } << (static_cast<unsigned char>(bytes[offset + 1]) & 0x0F);
        auto count = unsignedAt(offset + 2, width);
        if (!count)
            return std::nullopt;
        return std::pair<std::uint64_t, std::size_t>(*count, offset + 2 + width);
    };

    // NUL characters by position, so that a key shared by many dictionaries is looked at in
    // constant time: nulBefore[i] counts NUL bytes before i, and pairsBefore[p][i] the NUL
    // pairs (UTF-16 NUL) that start before i at a position of parity p.
    std::vector<std::uint32_t> nulBefore(bytes.size() + 1, 0);
    std::vector<std::uint32_t> pairsBefore[2] = { std::vector<std::uint32_t>(bytes.size() + 1, 0),
        std::vector<std::uint32_t>(bytes.size() + 1, 0) };
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        nulBefore[index + 1] = nulBefore[index] + (bytes[index] == 0);
        bool pair = bytes[index] == 0 && index + 1 < bytes.size() && bytes[index + 1] == 0;
        for (std::size_t parity = 0; parity < 2; ++parity)
            pairsBefore[parity][index + 1] = pairsBefore[parity][index] + (pair && index % 2 == parity);
    }
    auto stringHasNul = [&](std::uint64_t object) {
        auto offset = objectOffset(object);
        if (!offset)
            return false;
        auto kind = static_cast<unsigned char>(bytes[*offset]) >> 4;
        if (kind != 0x5 && kind != 0x6)
            return false;
        auto count = countAt(*offset);
        if (!count || count->second > bytes.size())
            return false;
        std::size_t unit = kind == 0x5 ? 1 : 2;
        std::size_t begin = count->second;
        std::size_t available = (bytes.size() - begin) / unit;
        std::size_t end = begin + static_cast<std::size_t>(std::min<std::uint64_t>(count->first, available)) * unit;
        if (unit == 1)
            return nulBefore[end] != nulBefore[begin];
        // Only units at the string's own alignment count; `end - 1` keeps the last unit's pair.
        const auto& pairs = pairsBefore[begin % 2];
        return end > begin && pairs[end - 1] != pairs[begin];
    };

    struct Container {
        std::size_t offset;
        std::size_t references;
        std::uint64_t referenceCount;
        std::uint64_t keyCount;
        std::uint64_t next { 0 };
        std::uint64_t size { 1 };
    };
    auto containerAt = [&](std::size_t offset) -> std::optional<Container> {
        auto kind = static_cast<unsigned char>(bytes[offset]) >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return std::nullopt;
        auto count = countAt(offset);
        if (!count || count->first > bytes.size())
            return std::nullopt;
        std::uint64_t references = kind == 0xD ? count->first * 2 : count->first;
        if (count->second > bytes.size() || references > (bytes.size() - count->second) / referenceSize)
            return std::nullopt;
        return Container { offset, count->second, references, kind == 0xD ? count->first : 0 };
    };

    const std::uint64_t nodeLimit = 65536 + 4 * static_cast<std::uint64_t>(bytes.size());
    std::uint64_t work = 0;
    std::unordered_map<std::size_t, std::uint64_t> expandedSize;
    std::unordered_set<std::size_t> onPath;
    std::vector<Container> path;
    // The expanded size of `object` when it is known at once; otherwise it is opened on the path.
    auto enter = [&](std::uint64_t object) -> Result<std::optional<std::uint64_t>> {
        auto offset = objectOffset(object);
        auto container = offset ? containerAt(*offset) : std::nullopt;
        if (!container)
            return std::optional<std::uint64_t>(1);
        if (auto known = expandedSize.find(*offset); known != expandedSize.end())
            return std::optional<std::uint64_t>(known->second);
        if (onPath.contains(*offset))
            return Error::make("holds a container that contains itself");
        if (path.size() > static_cast<std::size_t>(maximumDepth))
            return Error::make("nests too deeply");
        work += container->referenceCount;
        if (work > nodeLimit)
            return Error::make("holds too many objects once its shared containers are expanded");
        for (std::uint64_t key = 0; key < container->keyCount; ++key) {
            auto reference = unsignedAt(static_cast<std::size_t>(container->references + key * referenceSize), referenceSize);
            if (reference && stringHasNul(*reference))
                return Error::make("has a dictionary key with a NUL character");
        }
        onPath.insert(*offset);
        path.push_back(*container);
        return std::optional<std::uint64_t>();
    };

    auto root = enter(*topObject);
    if (!root)
        return root.error().message;
    while (!path.empty()) {
        Container& top = path.back();
        if (top.next == top.referenceCount) {
            std::uint64_t size = top.size;
            expandedSize.emplace(top.offset, size);
            onPath.erase(top.offset);
            path.pop_back();
            if (path.empty())
                break;
            path.back().size = std::min(nodeLimit + 1, path.back().size + size);
            if (path.back().size > nodeLimit)
                return "holds too many objects once its shared containers are expanded";
            continue;
        }
        auto reference = unsignedAt(static_cast<std::size_t>(top.references + top.next * referenceSize), referenceSize);
        ++top.next;
        if (!reference)
            continue;
        auto child = enter(*reference);
        if (!child)
            return child.error().message;
        // `top` may have moved if the child was opened; only a known size is added here.
        if (child->has_value())
            path.back().size = std::min(nodeLimit + 1, path.back().size + **child);
        if (path.back().size > nodeLimit)
            return "holds too many objects once its shared containers are expanded";
    }
    return std::nullopt;
}

// libplist's XML parser also recurses once per level; a nesting deeper than the reader accepts
// is refused before it sees the text. Comments and character data are skipped so that markup
// inside them does not count.
bool xmlNestsTooDeeply(std::string_view text)
{
    int depth = 0;
    std::size_t index = 0;
    while ((index = text.find('<', index)) != std::string_view::npos) {
        auto rest = text.substr(index);
        std::string_view closing;
        if (rest.starts_with("<!--"))
            closing = "-->";
        else if (rest.starts_with("<![CDATA["))
            closing = "]]>";
        if (!closing.empty()) {
            auto end = text.find(closing, index + 4);
            if (end == std::string_view::npos)
                return false;
            index = end + closing.size();
            continue;
        }
        if (rest.starts_with("</array") || rest.starts_with("</dict")) {
            depth = std::max(0, depth - 1);
        } else if (rest.starts_with("<array") || rest.starts_with("<dict")) {
            auto end = rest.find('>');
            if (end == std::string_view::npos)
                return false;
            if (rest[end - 1] != '/' && ++depth > maximumDepth + 1)
                return true;
        }
        ++index;
    }
    return false;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || index + length > text.size())
            return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            auto byte = static_cast<unsigned char>(text[index + next]);
            if ((byte & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

// What the writer can encode again: a value read from a file must be writable back, or one
// damaged string would make every later save of its preferences domain fail.
bool isWritableText(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

// `fromXml`: the XML format has no reference type and writes one as a {"CF$UID": n} dictionary.
Result<PlistValue> fromNode(plist_t node, int depth, bool fromXml)
{
    if (depth > maximumDepth)
        return Error::make("property list nests too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (value > int64Max && isWideInteger(node, value))
            return PlistValue(value);
        return PlistValue(static_cast<long long>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PlistValue(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string string(text ? text : "", text ? length : 0);
        if (!isWritableText(string))
            return Error::make("property list holds a string with a NUL character or invalid UTF-8");
        return PlistValue(std::move(string));
    }
    case PLIST_DATE: {
        // What is read must be writable again, and no format holds a date that is not finite.
        double seconds = dateSeconds(node);
        if (!fitsDate(seconds, false))
            return Error::make("property list holds a date that is not a finite number");
        return PlistValue(Date { seconds });
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        auto begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return PlistValue(bytes ? Data(begin, begin + length) : Data());
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        if (value > maximumUid)
            return Error::make("property list holds a keyed-archive reference that is too large");
        return PlistValue(Uid { value });
    }
    case PLIST_ARRAY: {
        // libplist finds an item by index by walking from the head in arrays parsed from
        // binary, so an index loop would be quadratic; its iterator steps to the next sibling.
        PlistArray array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        if (!iterator)
            return Error::make("property list array cannot be read");
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        while (true) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                break;
            auto value = fromNode(item, depth + 1, fromXml);
            if (!value)
                return value.error();
            array.push_back(std::move(value).value());
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        if (!iterator)
            return Error::make("property list dictionary cannot be read");
        std::optional<Error> failure;
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
            if (!item)
                break;
            auto value = fromNode(item, depth + 1, fromXml);
            if (!value) {
                failure = value.error();
                break;
            }
            std::string keyText = key ? std::string(key) : std::string();
            if (!isValidUtf8(keyText)) {
                failure = Error::make("property list holds a dictionary key that is not valid UTF-8 text");
                break;
            }
            dictionary.insert_or_assign(std::move(keyText), std::move(value).value());
        }
        std::free(iterator);
        if (failure)
            return *failure;
        // The XML form of a keyed-archive reference; one too large to be a reference stays the
        // dictionary it is written as.
        if (fromXml && dictionary.size() == 1) {
            auto reference = dictionary.begin()->second.uint64();
            if (reference && *reference <= maximumUid && dictionary.begin()->first == "CF$UID")
                return PlistValue(Uid { *reference });
        }
        return PlistValue(std::move(dictionary));
    }
    case PLIST_NONE:
        break;
    }
    return Error::make("property list holds a value of unknown type");
}

// XML dates carry whole seconds; libplist would cut the fraction towards zero, which is a
// second late before the reference date, so XML output rounds down first.
Result<Node> toNode(const PlistValue& value, int depth, bool forXml)
{
    if (depth > maximumDepth)
        return Error::make("property list nests too deeply");
    if (auto text = value.string()) {
        if (text->find('\0') != std::string::npos)
            return Error::make("a property-list string cannot hold a NUL character");
        return Node(plist_new_string(text->c_str()));
    }
    if (auto array = value.array()) {
        Node node(plist_new_array());
        for (const auto& item : *array) {
            auto child = toNode(item, depth + 1, forXml);
            if (!child)
                return child.error();
            plist_array_append_item(node.get(), child->release());
        }
        return node;
    }
    if (auto dictionary = value.dictionary()) {
        Node node(plist_new_dict());
        for (const auto& [key, item] : *dictionary) {
            if (key.find('\0') != std::string::npos)
                return Error::make("a property-list key cannot hold a NUL character");
            auto child = toNode(item, depth + 1, forXml);
            if (!child)
                return child.error();
            plist_dict_set_item(node.get(), key.c_str(), child->release());
        }
        return node;
    }
    if (auto bytes = value.data())
        return Node(plist_new_data(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (auto flag = value.boolean())
        return Node(plist_new_bool(*flag ? 1 : 0));
    if (auto date = value.date()) {
        if (!fitsDate(date->secondsSinceReferenceDate, forXml))
            return Error::make("date is out of the range a property list can hold here");
        auto seconds = date->secondsSinceReferenceDate;
        return dateNode(forXml ? std::floor(seconds) : seconds);
    }
    if (auto uid = value.uid()) {
        if (uid->value > maximumUid)
            return Error::make("a keyed-archive reference above 2^32 - 1 cannot be encoded");
        return Node(plist_new_uid(uid->value));
    }
    if (auto integer = value.int64())
        return Node(plist_new_uint(static_cast<std::uint64_t>(*integer)));
    if (auto integer = value.uint64()) {
        auto node = wideIntegerNode(*integer);
        if (!node)
            return Error::make("cannot encode the integer " + std::to_string(*integer));
        return node;
    }
    if (auto real = value.number())
        return Node(plist_new_real(*real));
    return Error::make("unknown property-list value");
}

// libplist turns text into UTF-16 for the binary format and trusts it to be well formed.
bool stringsAreValid(const PlistValue& value)
{
    if (auto text = value.string())
        return isValidUtf8(*text);
    if (auto array = value.array()) {
        for (const auto& item : *array) {
            if (!stringsAreValid(item))
                return false;
        }
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary) {
            if (!isValidUtf8(key) || !stringsAreValid(item))
                return false;
        }
    }
    return true;
}

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::optional<bool> PlistValue::boolean() const
{
    if (auto value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<Date> PlistValue::date() const
{
    if (auto value = std::get_if<Date>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<Uid> PlistValue::uid() const
{
    if (auto value = std::get_if<Uid>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::int64() const
{
    if (auto value = std::get_if<std::int64_t>(&m_value))
        return *value;
    if (auto value = std::get_if<std::uint64_t>(&m_value); value && *value <= int64Max)
        return static_cast<std::int64_t>(*value);
    return std::nullopt;
}

std::optional<std::uint64_t> PlistValue::uint64() const
{
    if (auto value = std::get_if<std::uint64_t>(&m_value))
        return *value;
    if (auto value = std::get_if<std::int64_t>(&m_value); value && *value >= 0)
        return static_cast<std::uint64_t>(*value);
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::exactInteger() const
{
    if (auto integer = int64())
        return integer;
    if (auto real = std::get_if<double>(&m_value)) {
        // 2^63 itself is exactly representable but does not fit, hence the strict upper bound.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -limit && *real < limit)
            return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::optional<double> PlistValue::number() const
{
    if (auto value = std::get_if<std::int64_t>(&m_value))
        return static_cast<double>(*value);
    if (auto value = std::get_if<std::uint64_t>(&m_value))
        return static_cast<double>(*value);
    if (auto value = std::get_if<double>(&m_value))
        return *value;
    if (auto value = std::get_if<bool>(&m_value))
        return *value ? 1.0 : 0.0;
    return std::nullopt;
}

const PlistValue* PlistValue::find(const std::string& key) const
{
    auto dictionary = this->dictionary();
    if (!dictionary)
        return nullptr;
    auto entry = dictionary->find(key);
    return entry == dictionary->end() ? nullptr : &entry->second;
}

Result<PlistValue> readPropertyList(std::string_view bytes)
{
    if (bytes.empty())
        return Error::make("property list is empty");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return Error::make("property list is too large");
    // A terminated copy, because libplist's text parser may look one byte past the end.
    std::string copy(bytes);
    auto length = static_cast<std::uint32_t>(copy.size());
    plist_t root = nullptr;
    if (copy.starts_with("bplist00")) {
        if (auto fault = binaryStructureFault(copy))
            return Error::make("property list " + *fault);
        plist_from_bin(copy.data(), length, &root);
    }
    else {
        if (xmlNestsTooDeeply(copy))
            return Error::make("property list nests too deeply");
        plist_from_xml(copy.data(), length, &root);
    }
    if (!root)
        return Error::make("not a property list");
    Node owner(root);
    return fromNode(root, 0, !copy.starts_with("bplist00"));
}

Result<PlistValue> readPropertyList(const Data& bytes)
{
    return readPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<Data> writePropertyList(const PlistValue& value, PlistFormat format)
{
    if (!stringsAreValid(value))
        return Error::make("a property-list string is not valid UTF-8");
    auto root = toNode(value, 0, format == PlistFormat::Xml);
    if (!root)
        return root.error();
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Binary)
        plist_to_bin(root->get(), &bytes, &length);
    else
        plist_to_xml(root->get(), &bytes, &length);
    if (!bytes)
        return Error::make("property list could not be encoded");
    auto begin = reinterpret_cast<const std::uint8_t*>(bytes);
    Data result(begin, begin + length);
    if (format == PlistFormat::Binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return result;
}

Result<PlistValue> readPropertyListFile(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return Error::make(systemError("cannot open", path));
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            auto error = Error::make(systemError("cannot read", path));
            ::close(descriptor);
            return error;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    auto value = readPropertyList(bytes);
    if (!value)
        return Error::make(path + ": " + value.error().message);
    return value;
}

Result<void> writePropertyListFile(const std::string& path, const PlistValue& value, PlistFormat format)
{
    auto bytes = writePropertyList(value, format);
    if (!bytes)
        return bytes.error();

    // The temporary file sits beside the target so that the rename stays on one file system
    // and replaces the target in one step: a reader sees the old file or the new one, whole.
    std::string temporary = path + ".XXXXXX";
    int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return Error::make(systemError("cannot create a file beside", path));
    auto fail = [&](const char* what) {
        auto error = Error::make(systemError(what, temporary));
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes->size()) {
        ssize_t count = ::write(descriptor, bytes->data() + written, bytes->size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    // No fsync: the rename alone makes the new contents survive the end of the process, which
    // is what callers rely on, and flushing to the device would make every write cost
    // milliseconds on the main thread.
    if (::close(descriptor) != 0) {
        auto error = Error::make(systemError("cannot close", temporary));
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = Error::make(systemError("cannot replace", path));
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

} // namespace platform
