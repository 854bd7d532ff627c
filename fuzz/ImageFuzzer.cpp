#include "desktop/display/IconImage.h"
#include "platform/appkit/ImageDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// An image file from any bundle, as the application decodes it and as the display serves it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::Data bytes(data, data + size);
    auto decoded = platform::ImageDecoder::decode(bytes);
    if (decoded && (decoded->width == 0 || decoded->height == 0))
        std::abort();
    (void)desktop::IconImage::fromFile(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
