#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// An interface file as a bundle ships it, loaded for a window controller: made objects, or an
// error saying where the file does not fit. Nothing is shown, so no system is needed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto owner = std::make_shared<platform::WindowController>();
    {
        auto loaded = platform::InterfaceFile::loadText(text, "Fuzzed", owner, nullptr);
        if (!loaded && loaded.error().message.empty())
            std::abort();
        if (loaded && loaded->topLevelObjects.size() > platform::InterfaceFile::maximumObjects)
            std::abort();
    }
    platform::RunLoop::main().runUntilIdle();
    return 0;
}
