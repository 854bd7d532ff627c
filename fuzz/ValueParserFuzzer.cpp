// Feeds arbitrary text to the defaults tool's value parser, as a value given without a type
// flag (old-style text, XML fragments, plain strings) and as old-style text alone. Whatever it
// accepts is a value the tool goes on to store: it must write in binary, as preferences files
// are, and read back equal. A value made only of strings, arrays and dictionaries must also
// survive the tool's own printing of it, parsed again as old-style text.

#include "desktop/defaults/ValueParser.h"
#include "desktop/defaults/ValueText.h"
#include "fuzz/HoldsNaN.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace platform;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "value parser fuzzer: %s\n", what);
    std::abort();
}

// Whether the printed form is old-style text for the whole value: data, numbers, booleans and
// dates print in forms of their own that old-style text does not read back as such.
bool printsAsOldStyle(const PlistValue& value)
{
    if (value.string())
        return true;
    if (auto array = value.array()) {
        for (const auto& item : *array) {
            if (!printsAsOldStyle(item))
                return false;
        }
        return true;
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary) {
            if (!printsAsOldStyle(item))
                return false;
        }
        return true;
    }
    return false;
}

void check(const PlistValue& value)
{
    auto binary = writePropertyList(value, PlistFormat::Binary);
    if (!binary)
        fault("an accepted value cannot be written in binary");
    auto again = readPropertyList(*binary);
    if (!again)
        fault("the binary form of an accepted value is unreadable");
    if (!holdsNaN(value) && *again != value)
        fault("an accepted value changed on its way through the binary form");

    if (printsAsOldStyle(value)) {
        auto printed = desktop::renderValue(value);
        auto reread = desktop::parseOldStyle(printed);
        if (!reread)
            fault("the printed form of an accepted value does not parse");
        if (*reread != value)
            fault("an accepted value changed on its way through its printed form");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (auto value = desktop::parseValueText(text))
        check(*value);
    if (auto value = desktop::parseOldStyle(text))
        check(*value);
    return 0;
}
