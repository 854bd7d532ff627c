// Feeds arbitrary bytes to the .strings reader. A table it accepts must hold valid UTF-8 only,
// and writing it out again in the format, with every character escaped that needs it, must
// parse back to the same table.

#include "platform/foundation/StringsFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace platform;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "strings fuzzer: %s\n", what);
    std::abort();
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    auto text = StringsFile::decodeText(input);
    auto table = StringsFile::parse(input);
    if (table && !text)
        fault("a table parsed from bytes that do not decode");
    if (!table)
        return 0;

    std::string written;
    for (const auto& [key, value] : *table) {
        if (!StringsFile::decodeText(key) || !StringsFile::decodeText(value))
            fault("an entry is not valid UTF-8");
        written += quoted(key) + " = " + quoted(value) + ";\n";
    }
    auto again = StringsFile::parse(written);
    if (!again)
        fault("a table written back does not parse");
    if (*again != *table)
        fault("a table changed on its way through the written form");
    return 0;
}
