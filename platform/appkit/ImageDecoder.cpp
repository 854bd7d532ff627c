/*
 * Proves that bytes hold a decodable image and returns its pixel size, throwing the pixels away.
 * decodeFile checks and reads the file, decode chooses a route by the leading bytes and not by the
 * file extension, and decodeIcns hands its PNG entries to decodeBitmap. A success on either route
 * comes from decodeBitmap, so the size limits and the full decode apply to icon entries too.
 */
#include "platform/appkit/ImageDecoder.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

// The decoder is compiled into this file only, with internal linkage, so that another
// library of the process may carry its own copy without clashing symbols.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

std::uint32_t readBigEndian32(const std::uint8_t* bytes)
{
    // Widening each byte first keeps the shift by 24 out of the sign bit of an int. The bytes 00
    // 00 01 02 give 258. The caller must ensure that four bytes are readable.
    return (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16) | (std::uint32_t { bytes[2] } << 8)
        | std::uint32_t { bytes[3] };
}

bool startsWith(const std::uint8_t* bytes, std::size_t length, std::string_view prefix)
{
    // The length test runs first, so the comparison does not read past a short buffer.
    return length >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes, [](char a, std::uint8_t b) {
        return static_cast<std::uint8_t>(a) == b;
    });
}

constexpr std::string_view pngSignature { "\x89PNG\r\n\x1a\n", 8 };

bool acceptableSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    auto w = static_cast<std::uint64_t>(width);
    auto h = static_cast<std::uint64_t>(height);
    // The product is taken in 64 bits. 16384 by 4096 is exactly 2^26 pixels and passes; 16384 by
    // 4097 fails although each side is within its limit.
    return w <= ImageDecoder::maximumSide && h <= ImageDecoder::maximumSide && w * h <= ImageDecoder::maximumPixels;
}

}

Result<PixelSize> ImageDecoder::decodeBitmap(const std::uint8_t* bytes, std::size_t length)
{
    // stb_image takes the length as an int, so a longer buffer is refused before the cast could
    // change its value.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX))
        return Error::make("not an image");
    auto size = static_cast<int>(length);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes, size, &width, &height, &channels))
        return Error::make("not an image");
    if (!acceptableSize(width, height))
        return Error::make("image dimensions too large: " + std::to_string(width) + "x" + std::to_string(height));
    // The final 0 keeps the file's own channel count, since converting pixels that are freed at
    // once would be wasted work.
    stbi_uc* pixels = stbi_load_from_memory(bytes, size, &width, &height, &channels, 0);
    if (!pixels)
        return Error::make(std::string("image does not decode: ") + stbi_failure_reason());
    stbi_image_free(pixels);
    return PixelSize { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
}

// An ICNS file is 'icns', its total length, then entries of a type code, a length that
// includes the 8-byte entry header, and data. Only PNG entries are used; the largest one
// that decodes gives the size.
Result<PixelSize> ImageDecoder::decodeIcns(const Data& bytes)
{
    if (bytes.size() < 8)
        return Error::make("truncated icon file");
    // The stated total can only shorten the scan: with 100 bytes present, a stated 60 ends it at
    // 60 and a stated 500 at 100.
    std::size_t end = std::min<std::size_t>(bytes.size(), readBigEndian32(bytes.data() + 4));
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::uint64_t area;
    };
    std::vector<Entry> candidates;
    std::size_t offset = 8;
    while (offset + 8 <= end) {
        std::size_t length = readBigEndian32(bytes.data() + offset + 4);
        // A length below 8 cannot cover the entry header, and 0 would leave the loop standing
        // still. Such an entry, or one running past the end, stops the scan but keeps the
        // candidates already found. The loop condition ensures that end - offset does not wrap.
        if (length < 8 || length > end - offset)
            break;
        const std::uint8_t* data = bytes.data() + offset + 8;
        std::size_t dataLength = length - 8;
        int width = 0;
        int height = 0;
        int channels = 0;
        // The order matters: the length must fit an int before the cast, and the info call must
        // fill width and height before acceptableSize reads them.
        if (startsWith(data, dataLength, pngSignature) && dataLength <= static_cast<std::size_t>(INT_MAX)
            && stbi_info_from_memory(data, static_cast<int>(dataLength), &width, &height, &channels)
            && acceptableSize(width, height))
            candidates.push_back({ offset + 8, dataLength, static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) });
        // The length counts the header, so an entry at 8 with length 108 has its 100 data bytes at
        // 16 and the next entry at 116.
        offset += length;
    }
    // Sorting is stable, so entries of equal area are tried in file order. If the largest has a
    // good header but damaged pixels, the next one is tried.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Entry& a, const Entry& b) { return a.area > b.area; });
    for (const auto& candidate : candidates) {
        if (auto decoded = decodeBitmap(bytes.data() + candidate.offset, candidate.length))
            return decoded;
    }
    return Error::make("icon file holds no image that decodes");
}

Result<PixelSize> ImageDecoder::decode(const Data& bytes)
{
    if (startsWith(bytes.data(), bytes.size(), "icns"))
        return decodeIcns(bytes);
    return decodeBitmap(bytes.data(), bytes.size());
}

Result<PixelSize> ImageDecoder::decodeFile(const std::string& path)
{
    std::error_code error;
    // With an error code, a missing or unreadable path gives false here instead of an exception.
    if (!std::filesystem::is_regular_file(path, error))
        return Error::make("no image file at " + path);
    auto fileSize = std::filesystem::file_size(path, error);
    if (error)
        return Error::make("cannot read " + path);
    // Tested before the buffer below is allocated.
    if (fileSize > maximumFileBytes)
        return Error::make("image file too large: " + path);
    std::ifstream stream(path, std::ios::binary);
    Data bytes(static_cast<std::size_t>(fileSize));
    // A short read, as when the file shrank after it was measured, puts the stream in a failed
    // state and is reported.
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return Error::make("cannot read " + path);
    return decode(bytes);
}

} // namespace platform
