#include "platform/foundation/PropertyListBridge.h"

#include "platform/foundation/BinaryPropertyListScanner.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/Utf8.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace platform {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// libplist writes a keyed-archive reference in at most four bytes, cutting larger ones short.
constexpr std::uint64_t largestNarrowUid = std::numeric_limits<std::uint32_t>::max();

// How a reading goes. `fromXml`: the XML format has no reference type and writes one as a
// {"CF$UID": n} dictionary. `references`: when the list's references were made indices (see
// indexWideReferences), their true values.
struct Reading {
    bool fromXml;
    const std::vector<std::uint64_t>* references;
};

// How a writing goes; `referenceIndex`: when references are written as indices, the index of
// each value.
struct Writing {
    bool forXml;
    const std::map<std::uint64_t, std::uint64_t>* referenceIndex;
};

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

// What the writer can encode again: a value read from a file must be writable back, or one
// damaged string would make every later save of its preferences domain fail.
bool isWritableText(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

Result<PlistValue> fromNode(plist_t node, int depth, const Reading& reading)
{
    if (depth > maximumPropertyListDepth)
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
        if (reading.references) {
            if (value >= reading.references->size())
                return Error::make("property list holds a reference that cannot be read");
            value = (*reading.references)[value];
        }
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
            auto value = fromNode(item, depth + 1, reading);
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
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            // libplist hands out a copy of the key that ends at its first NUL character; both
            // parsers refuse such keys before (the XML one itself, the binary scanner for the
            // other), so the copy is the whole key.
            plist_dict_next_item(node, iterator, &key, &item);
            std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
            if (!item)
                break;
            std::string keyText = key ? std::string(key) : std::string();
            if (!isValidUtf8(keyText))
                return Error::make("property list holds a dictionary key that is not valid UTF-8 text");
            auto value = fromNode(item, depth + 1, reading);
            if (!value)
                return value.error();
            dictionary.insert_or_assign(std::move(keyText), std::move(value).value());
        }
        // The XML form of a keyed-archive reference.
        if (reading.fromXml && dictionary.size() == 1) {
            auto reference = dictionary.begin()->second.uint64();
            if (reference && dictionary.begin()->first == "CF$UID")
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
Result<Node> toNode(const PlistValue& value, int depth, const Writing& writing)
{
    if (depth > maximumPropertyListDepth)
        return Error::make("property list nests too deeply");
    if (auto text = value.string()) {
        if (text->find('\0') != std::string::npos)
            return Error::make("a property-list string cannot hold a NUL character");
        return Node(plist_new_string(text->c_str()));
    }
    if (auto array = value.array()) {
        Node node(plist_new_array());
        for (const auto& item : *array) {
            auto child = toNode(item, depth + 1, writing);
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
            auto child = toNode(item, depth + 1, writing);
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
        if (!fitsDate(date->secondsSinceReferenceDate, writing.forXml))
            return Error::make("date is out of the range a property list can hold here");
        auto seconds = date->secondsSinceReferenceDate;
        return dateNode(writing.forXml ? std::floor(seconds) : seconds);
    }
    if (auto uid = value.uid()) {
        if (writing.forXml) {
            // libplist would write a reference above INT64_MAX as a negative number.
            auto number = toNode(PlistValue(static_cast<unsigned long long>(uid->value)), depth + 1, writing);
            if (!number)
                return number.error();
            Node node(plist_new_dict());
            plist_dict_set_item(node.get(), "CF$UID", number->release());
            return node;
        }
        if (writing.referenceIndex)
            return Node(plist_new_uid(writing.referenceIndex->at(uid->value)));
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

std::uint64_t largestUid(const PlistValue& value)
{
    std::uint64_t largest = 0;
    if (auto uid = value.uid())
        largest = uid->value;
    if (auto array = value.array()) {
        for (const auto& item : *array)
            largest = std::max(largest, largestUid(item));
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary)
            largest = std::max(largest, largestUid(item));
    }
    return largest;
}

void collectUids(const PlistValue& value, std::map<std::uint64_t, std::uint64_t>& uids)
{
    if (auto uid = value.uid())
        uids.emplace(uid->value, 0);
    if (auto array = value.array()) {
        for (const auto& item : *array)
            collectUids(item, uids);
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary)
            collectUids(item, uids);
    }
}

} // namespace

Result<PlistValue> decodeWithLibplist(const std::string& bytes, PlistFormat format, const std::vector<std::uint64_t>* references)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return Error::make("property list is too large");
    auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (format == PlistFormat::Binary)
        plist_from_bin(bytes.data(), length, &root);
    else
        plist_from_xml(bytes.data(), length, &root);
    if (!root)
        return Error::make("not a property list");
    Node owner(root);
    return fromNode(root, 0, Reading { format == PlistFormat::Xml, references });
}

Result<Data> encodeWithLibplist(const PlistValue& value, PlistFormat format)
{
    // libplist would cut a wide reference short in binary; then every reference goes in as an
    // index, and the written list gets the true values back.
    std::map<std::uint64_t, std::uint64_t> referenceIndex;
    std::vector<std::uint64_t> references;
    if (format == PlistFormat::Binary && largestUid(value) > largestNarrowUid) {
        collectUids(value, referenceIndex);
        for (auto& [uid, index] : referenceIndex) {
            index = references.size();
            references.push_back(uid);
        }
    }
    auto root = toNode(value, 0, Writing { format == PlistFormat::Xml, references.empty() ? nullptr : &referenceIndex });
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
    std::string written(bytes, length);
    if (format == PlistFormat::Binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    if (!references.empty()) {
        auto restored = restoreIndexedReferences(written, references);
        if (!restored)
            return Error::make("property list could not be encoded with its references");
        written = std::move(*restored);
    }
    return Data(written.begin(), written.end());
}

} // namespace platform
