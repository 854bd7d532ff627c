// Feeds arbitrary bytes to readPropertyList. Beyond "no crash, no hang", whatever it reads must
// survive being written and read again: the binary writer, which preferences files use, accepts
// every value read and it comes back equal; the XML writer either refuses a value or writes
// something the reader takes back.

#include "fuzz/HoldsNaN.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

using namespace platform;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "property list fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    auto value = readPropertyList(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!value)
        return 0;

    auto binary = writePropertyList(*value, PlistFormat::Binary);
    if (!binary)
        fault("a value read cannot be written again in binary");
    auto again = readPropertyList(*binary);
    if (!again)
        fault("the binary form of a value read back is unreadable");
    if (!holdsNaN(*value) && *again != *value)
        fault("a value changed on its way through the binary form");
    if (auto xml = writePropertyList(*value, PlistFormat::Xml)) {
        if (!readPropertyList(*xml))
            fault("the XML form of a value read back is unreadable");
    }
    return 0;
}
