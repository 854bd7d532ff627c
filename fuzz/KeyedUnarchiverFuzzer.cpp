// Feeds arbitrary bytes to the keyed unarchiver, asking for each class that Vantory really
// decodes: the legacy shortcut and the current one. A decoded object must satisfy what its
// class promises, and a current shortcut must survive archiving again unchanged.

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/shortcut/Shortcut.h"
#include "settings/MASShortcutShim.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "keyed unarchiver fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vantory::MASShortcutShim::registerLegacyClassName();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    Data data(bytes, bytes + size);

    if (auto legacy = KeyedUnarchiver::unarchivedObjectOfClass<vantory::MASShortcutShim>(data)) {
        if (!*legacy)
            fault("a legacy shortcut decoded as nothing");
        if ((*legacy)->keyCode() < 0 || (*legacy)->modifierFlags() == 0)
            fault("a legacy shortcut decoded with a value it must decline");
    }

    if (auto shortcut = KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(data)) {
        if (!*shortcut)
            fault("a shortcut decoded as nothing");
        auto archived = KeyedArchiver::archivedDataWithRootObject(**shortcut, true);
        if (!archived)
            fault("a decoded shortcut cannot be archived again");
        auto again = KeyedUnarchiver::unarchivedObjectOfClass<Shortcut>(*archived);
        if (!again)
            fault("a shortcut archived again does not decode");
        if (!(**again == **shortcut))
            fault("a shortcut changed on its way through a new archive");
    }
    return 0;
}
