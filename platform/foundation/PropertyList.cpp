/*
 * Chooses the parser for property-list bytes and guards both directions around libplist. Reading
 * rejects empty or oversized input, then runs the scan for its format before decodeWithLibplist
 * parses anything. Writing checks the text of the whole value tree first, so a bad string or key
 * yields an error and no output.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/BinaryPropertyListScanner.h"
#include "platform/foundation/PropertyListBridge.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/XmlPropertyListScanner.h"

#include <cstdint>
#include <limits>
#include <string>

namespace platform {

namespace {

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

} // namespace

Result<PlistValue> readPropertyList(std::string_view bytes)
{
    if (bytes.empty())
        return Error::make("property list is empty");
    // The bridge passes lengths to libplist as 32 bits, where 4294967296 bytes would become 0.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return Error::make("property list is too large");
    // A terminated copy, because libplist's text parser may look one byte past the end.
    std::string copy(bytes);
    // Input without this exact prefix is treated as XML, whatever it holds.
    if (copy.starts_with("bplist00")) {
        if (auto fault = binaryStructureFault(copy))
            return Error::make("property list " + *fault);
        // Here references have become indices, so the rewritten bytes need their table: fromNode
        // turns index 2 into values[2].
        if (auto indexed = indexWideReferences(copy))
            return decodeWithLibplist(indexed->bytes, PlistFormat::Binary, &indexed->values);
        return decodeWithLibplist(copy, PlistFormat::Binary);
    }
    if (xmlNestsTooDeeply(copy))
        return Error::make("property list nests too deeply");
    return decodeWithLibplist(copy, PlistFormat::Xml);
}

Result<PlistValue> readPropertyList(const Data& bytes)
{
    return readPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<Data> writePropertyList(const PlistValue& value, PlistFormat format)
{
    // toNode rejects NUL characters and excess depth but does not check UTF-8, so that must happen
    // here.
    if (!stringsAreValid(value))
        return Error::make("a property-list string is not valid UTF-8");
    return encodeWithLibplist(value, format);
}

} // namespace platform
