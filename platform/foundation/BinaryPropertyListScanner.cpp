#include "platform/foundation/BinaryPropertyListScanner.h"

#include "platform/foundation/Forward.h"
#include "platform/foundation/PropertyListLimits.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t trailerSize = 32;
constexpr unsigned char referenceKind = 0x8;

std::optional<std::uint64_t> bigEndianAt(std::string_view bytes, std::size_t offset, std::size_t width)
{
    if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width)
{
    for (std::size_t index = width; index-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

std::size_t widthOf(std::uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2
        : value <= 0xFFFF'FFFF                 ? 4
                                               : 8;
}

// The object table of a binary list, when its trailer describes one that lies within the bytes.
struct ObjectTable {
    std::string_view bytes;
    std::size_t offsetSize;
    std::uint64_t objectCount;
    std::uint64_t tableOffset;

    static std::optional<ObjectTable> of(std::string_view bytes)
    {
        if (!bytes.starts_with("bplist00") || bytes.size() < 8 + trailerSize)
            return std::nullopt;
        std::size_t trailer = bytes.size() - trailerSize;
        auto offsetSize = static_cast<std::size_t>(static_cast<unsigned char>(bytes[trailer + 6]));
        auto objectCount = bigEndianAt(bytes, trailer + 8, 8);
        auto tableOffset = bigEndianAt(bytes, trailer + 24, 8);
        if (offsetSize == 0 || offsetSize > 8 || !objectCount || !tableOffset || *objectCount > trailer
            || *tableOffset > trailer || (trailer - *tableOffset) / offsetSize < *objectCount)
            return std::nullopt;
        return ObjectTable { bytes, offsetSize, *objectCount, *tableOffset };
    }

    std::optional<std::size_t> offsetOf(std::uint64_t object) const
    {
        auto offset = bigEndianAt(bytes, static_cast<std::size_t>(tableOffset + object * offsetSize), offsetSize);
        if (!offset || *offset >= bytes.size() - trailerSize)
            return std::nullopt;
        return static_cast<std::size_t>(*offset);
    }

    // A reference object at `offset`: its value, when it has one of at most eight bytes.
    std::optional<std::uint64_t> referenceAt(std::size_t offset) const
    {
        auto marker = static_cast<unsigned char>(bytes[offset]);
        if (marker >> 4 != referenceKind)
            return std::nullopt;
        return bigEndianAt(bytes, offset + 1, (marker & 0x0F) + 1u);
    }

    // The same list with some objects replaced: the new ones go after the old objects, and a
    // new offset table and trailer after them. References between objects are indices into the
    // table, so nothing else changes.
    std::string withObjects(const std::vector<std::pair<std::uint64_t, std::string>>& replacements) const
    {
        std::size_t trailer = bytes.size() - trailerSize;
        std::string out(bytes.substr(0, trailer));
        std::vector<std::uint64_t> offsets(static_cast<std::size_t>(objectCount));
        for (std::uint64_t object = 0; object < objectCount; ++object)
            offsets[static_cast<std::size_t>(object)] = offsetOf(object).value_or(0);
        for (const auto& [object, encoded] : replacements) {
            offsets[static_cast<std::size_t>(object)] = out.size();
            out += encoded;
        }
        std::size_t width = widthOf(out.size());
        std::size_t newTable = out.size();
        for (auto offset : offsets)
            appendBigEndian(out, offset, width);
        out += bytes.substr(trailer, 6);
        appendBigEndian(out, width, 1);
        out += bytes.substr(trailer + 7, 17);
        appendBigEndian(out, newTable, 8);
        return out;
    }
};

} // namespace

std::optional<IndexedReferences> indexWideReferences(std::string_view bytes)
{
    auto table = ObjectTable::of(bytes);
    if (!table)
        return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::string>> replacements;
    IndexedReferences indexed;
    bool anyWide = false;
    for (std::uint64_t object = 0; object < table->objectCount; ++object) {
        auto offset = table->offsetOf(object);
        auto value = offset ? table->referenceAt(*offset) : std::nullopt;
        if (!value)
            continue;
        anyWide = anyWide || (static_cast<unsigned char>(bytes[*offset]) & 0x0F) >= 4;
        std::string encoded(1, static_cast<char>(referenceKind << 4 | 3));
        appendBigEndian(encoded, indexed.values.size(), 4);
        replacements.emplace_back(object, std::move(encoded));
        indexed.values.push_back(*value);
    }
    if (!anyWide)
        return std::nullopt;
    indexed.bytes = table->withObjects(replacements);
    return indexed;
}

std::optional<std::string> restoreIndexedReferences(std::string_view bytes, const std::vector<std::uint64_t>& values)
{
    auto table = ObjectTable::of(bytes);
    if (!table)
        return std::nullopt;
    std::vector<std::pair<std::uint64_t, std::string>> replacements;
    for (std::uint64_t object = 0; object < table->objectCount; ++object) {
        auto offset = table->offsetOf(object);
        auto index = offset ? table->referenceAt(*offset) : std::nullopt;
        if (!index)
            continue;
        if (*index >= values.size())
            return std::nullopt;
        auto value = values[static_cast<std::size_t>(*index)];
        auto width = widthOf(value);
        std::string encoded(1, static_cast<char>(referenceKind << 4 | (width - 1)));
        appendBigEndian(encoded, value, width);
        replacements.emplace_back(object, std::move(encoded));
    }
    return table->withObjects(replacements);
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
    // libplist reads a reference wider than eight bytes as 0; no 64-bit value holds one.
    if (auto table = ObjectTable::of(bytes)) {
        for (std::uint64_t object = 0; object < table->objectCount; ++object) {
            auto offset = table->offsetOf(object);
            auto marker = offset ? static_cast<unsigned char>(bytes[*offset]) : 0;
            if (marker >> 4 == referenceKind && (marker & 0x0F) >= 8)
                return "holds a reference wider than eight bytes";
        }
    }
    if (bytes.size() < 8 + trailerSize)
        return std::nullopt;
    std::size_t trailer = bytes.size() - trailerSize;
    auto offsetSize = static_cast<std::size_t>(static_cast<unsigned char>(bytes[trailer + 6]));
    auto referenceSize = static_cast<std::size_t>(static_cast<unsigned char>(bytes[trailer + 7]));
    auto objectCount = bigEndianAt(bytes, trailer + 8, 8);
    auto topObject = bigEndianAt(bytes, trailer + 16, 8);
    auto tableOffset = bigEndianAt(bytes, trailer + 24, 8);
    if (!objectCount || !topObject || !tableOffset || offsetSize == 0 || offsetSize > 8 || referenceSize == 0
        || referenceSize > 8 || *objectCount > bytes.size() || *tableOffset > bytes.size())
        return std::nullopt;

    auto objectOffset = [&](std::uint64_t object) -> std::optional<std::size_t> {
        if (object >= *objectCount)
            return std::nullopt;
        auto offset = bigEndianAt(bytes, static_cast<std::size_t>(*tableOffset + object * offsetSize), offsetSize);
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
        auto count = bigEndianAt(bytes, offset + 2, width);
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
        if (path.size() > static_cast<std::size_t>(maximumPropertyListDepth))
            return Error::make("nests too deeply");
        work += container->referenceCount;
        if (work > nodeLimit)
            return Error::make("holds too many objects once its shared containers are expanded");
        for (std::uint64_t key = 0; key < container->keyCount; ++key) {
            auto reference = bigEndianAt(bytes, static_cast<std::size_t>(container->references + key * referenceSize), referenceSize);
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
        auto reference = bigEndianAt(bytes, static_cast<std::size_t>(top.references + top.next * referenceSize), referenceSize);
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

} // namespace platform
