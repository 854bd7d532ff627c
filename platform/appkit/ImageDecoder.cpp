/*
 * Reads and decodes an image file but passes on only its pixel dimensions; an error from either
 * step is returned to the caller.
 */
#include "platform/appkit/ImageDecoder.h"

namespace platform {

Result<PixelSize> ImageDecoder::decode(const Data& bytes)
{
    auto image = TRY(ImageFile::imageOf(bytes));
    return PixelSize { image.image.width, image.image.height };
}

Result<PixelSize> ImageDecoder::decodeFile(const std::string& path)
{
    return decode(TRY(ImageFile::readRegularFile(path)));
}

} // namespace platform
