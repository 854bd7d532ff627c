#pragma once

#include "platform/foundation/Forward.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Image files as icons come: PNG, JPEG, and ICNS containers of PNG entries. Files come from any
// bundle or path a user names, so everything is read as hostile: the decoders are libpng and
// libjpeg-turbo, the header's size is checked against the limits before any pixel memory is
// asked for, and pixels are decoded a row at a time into one row's buffer, so what a file can
// make us allocate does not grow with its dimensions. A file decodes fully or not at all.
namespace ImageFile {

enum class Format { Png,
    Jpeg };

struct Decoded {
    Format format { Format::Png };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const Decoded&) const = default;
};

// A side beyond any screen's and a pixel count beyond a large camera's (about 100 megapixels),
// which bound the time a decode takes.
inline constexpr std::uint32_t maximumSide = 32768;
inline constexpr std::uint64_t maximumPixels = std::uint64_t { 100 } << 20;
// A JPEG written in progressive scans keeps its coefficients in memory until the last scan:
// two bytes a sample, bounded here, which holds the largest images above in the usual 4:2:0. A file with more scans than any
// encoder writes is refused rather than read scan after scan.
inline constexpr std::size_t maximumDecoderMemory = std::size_t { 512 } << 20;
inline constexpr int maximumJpegScans = 1000;
// Large photographs are a few tens of mebibytes; a file this large is not an image we read.
inline constexpr std::uintmax_t maximumFileBytes = std::uintmax_t { 256 } << 20;

// A PNG or JPEG; fails, saying why, for anything else, a damaged file, or one over the limits.
Result<Decoded> decode(std::span<const std::uint8_t> bytes);

// Whether the bytes start as an ICNS container does.
bool isIcns(std::span<const std::uint8_t> bytes);

// The image an ICNS container shows: its entries are walked in order (a header of 'icns' and
// the total length, then entries of a four-letter type, a length that includes the entry's
// 8-byte header, and data) as far as their lengths fit the file. Of the PNG entries that
// decode, the one with the most pixels wins (the first of equals); an entry that does not
// decode is passed over, as is a length that runs past the end, which ends the walk.
struct IcnsImage {
    std::span<const std::uint8_t> bytes;
    Decoded image;
};
Result<IcnsImage> largestIcnsImage(std::span<const std::uint8_t> bytes);

// The file's image: an ICNS container's largest, or the PNG or JPEG itself.
Result<IcnsImage> imageOf(std::span<const std::uint8_t> bytes);

// The bytes of a regular file of at most `limit` bytes (symbolic links followed); a missing
// file, a folder, a device or pipe, or a larger file is an error. Never blocks on the file.
Result<Data> readRegularFile(const std::string& path, std::uintmax_t limit = maximumFileBytes);

} // namespace ImageFile

} // namespace platform
