#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Forward.h"

#include <cstdint>
#include <string>

namespace platform {

struct PixelSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const PixelSize&) const = default;
};

// Decodes image files fully, to prove they are images, and reports their pixel size. PNG,
// JPEG, GIF and BMP are read directly; an ICNS container counts as an image when one of its
// entries is a PNG that decodes. Headers are checked before any pixel is decoded, so a small
// file claiming enormous dimensions is refused without allocating for it.
class ImageDecoder {
public:
    static constexpr std::uint32_t maximumSide = 16384;
    static constexpr std::uint64_t maximumPixels = std::uint64_t { 1 } << 26;
    static constexpr std::uintmax_t maximumFileBytes = 64u << 20;

    static Result<PixelSize> decode(const Data& bytes);
    static Result<PixelSize> decodeFile(const std::string& path);

private:
    static Result<PixelSize> decodeBitmap(const std::uint8_t* bytes, std::size_t length);
    static Result<PixelSize> decodeIcns(const Data& bytes);
};

} // namespace platform
