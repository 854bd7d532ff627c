/*
 * Turns the bytes of an icon file into an image with a content type that a browser can draw,
 * leaving the recognition and decoding to the platform's image reader and copying out the result.
 */
#include "desktop/display/IconImage.h"

#include "platform/foundation/ImageFile.h"

#include <cstdint>
#include <span>

namespace desktop {

std::optional<IconImage> IconImage::fromFile(std::string_view bytes)
{
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto image = platform::ImageFile::imageOf(data);
    if (!image)
        return std::nullopt;
    // An ICNS container has already been reduced to a PNG entry here, so PNG is the right type for
    // whatever is not JPEG.
    const char* type = image->image.format == platform::ImageFile::Format::Jpeg ? "image/jpeg" : "image/png";
    return IconImage { type, std::string(reinterpret_cast<const char*>(image->bytes.data()), image->bytes.size()) };
}

} // namespace desktop
