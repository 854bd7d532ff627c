#pragma once

#include "platform/foundation/Forward.h"
#include "platform/foundation/ImageFile.h"

#include <cstdint>
#include <string>

namespace platform {

struct PixelSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const PixelSize&) const = default;
};

// Decodes image files fully, to prove they are images, and reports their pixel size: a PNG or
// JPEG, or an ICNS container by its largest PNG entry that decodes (ImageFile). Headers are
// checked against the limits before any pixel is decoded, so a small file claiming enormous
// dimensions is refused without allocating for it.
class ImageDecoder {
public:
    static constexpr std::uint32_t maximumSide = ImageFile::maximumSide;
    static constexpr std::uint64_t maximumPixels = ImageFile::maximumPixels;
    static constexpr std::uintmax_t maximumFileBytes = ImageFile::maximumFileBytes;

    static Result<PixelSize> decode(const Data& bytes);
    // Only a regular file is read.
    static Result<PixelSize> decodeFile(const std::string& path);
};

} // namespace platform
