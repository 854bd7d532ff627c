/*
 * Finds an image a browser can draw in an icon file's bytes, judging by the leading bytes. PNG and
 * JPEG input is copied whole, while an ICNS container is walked element by element for its biggest
 * embedded PNG. The walk works on views into the input, and only the chosen bytes are copied.
 */
#include "desktop/display/IconImage.h"

#include <cstdint>

namespace desktop {

namespace {

constexpr std::string_view pngSignature { "\x89PNG\r\n\x1a\n", 8 };
constexpr std::string_view jpegSignature { "\xff\xd8\xff", 3 };

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

std::optional<std::string_view> largestPngInIcns(std::string_view bytes)
{
    constexpr std::size_t header = 8;
    if (bytes.size() < header || bytes.substr(0, 4) != "icns")
        return std::nullopt;
    std::optional<std::string_view> largest;
    std::size_t at = header;
    while (at + header <= bytes.size()) {
        // The length counts the element's own 8-byte header, so 8 means no data. Refusing anything
        // less also keeps the walk moving: a length of 0 would loop forever.
        std::size_t length = bigEndian32(bytes, at + 4);
        if (length < header || length > bytes.size() - at)
            return std::nullopt;
        auto data = bytes.substr(at + header, length - header);
        if (data.starts_with(pngSignature) && (!largest || data.size() > largest->size()))
            largest = data;
        at += length;
    }
    return largest;
}

}

std::optional<IconImage> IconImage::fromFile(std::string_view bytes)
{
    if (bytes.starts_with(pngSignature))
        return IconImage { "image/png", std::string(bytes) };
    if (bytes.starts_with(jpegSignature))
        return IconImage { "image/jpeg", std::string(bytes) };
    if (auto png = largestPngInIcns(bytes))
        return IconImage { "image/png", std::string(*png) };
    return std::nullopt;
}

} // namespace desktop
