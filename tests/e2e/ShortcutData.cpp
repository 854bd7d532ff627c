#include "platform/foundation/KeyedArchiver.h"
#include "platform/shortcut/Shortcut.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// shortcut-data KEYCODE MODIFIERS: the hex of a keyed archive of that shortcut, as
// `defaults write DOMAIN Shortcut -data HEX` takes it.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: shortcut-data KEYCODE MODIFIERS\n");
        return 2;
    }
    platform::Shortcut shortcut(static_cast<std::uint16_t>(std::stoul(argv[1])), std::stoull(argv[2]));
    auto data = platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true);
    if (!data)
        return 1;
    for (auto byte : *data)
        std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}
