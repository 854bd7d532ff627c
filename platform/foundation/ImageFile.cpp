/*
 * Checks that image bytes decode to the end and reports their format and size, keeping no pixels.
 * decode picks PNG or JPEG by the leading signature, while imageOf first sends icon containers to
 * largestIcnsImage, which runs decode on their PNG entries. In each decoder the library's
 * callbacks leave a message and jump back to a setjmp point that frees everything, and decode
 * turns that message into the returned error. All working state is on the caller's stack, so calls
 * share nothing.
 */
#include "platform/foundation/ImageFile.h"

#include "base/RegularFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Both libraries report errors through longjmp. The functions that call them hold nothing with
// a destructor between setjmp and the last library call; what they allocate is freed on both
// paths by hand.
#include <png.h>
#include <jpeglib.h>

namespace platform::ImageFile {

namespace {

constexpr std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
constexpr std::uint8_t jpegSignature[] = { 0xff, 0xd8, 0xff };

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16) | (std::uint32_t { bytes[2] } << 8) | std::uint32_t { bytes[3] };
}

// Returns null when the size is acceptable, else a reason with static lifetime. Sides are tested
// before the product is compared: 16000 by 6000 is 96,000,000 pixels and passes, while 16384 by
// 8192 is 134,217,728 and exceeds the limit of 104,857,600.
const char* sizeRefusal(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return "image without pixels";
    if (width > maximumSide || height > maximumSide || width * height > maximumPixels)
        return "image dimensions too large";
    return nullptr;
}

// ---- PNG ----

struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t offset { 0 };
    // The library's message, copied before it unwinds.
    char failure[128] {};
};

void pngRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // offset never passes the size, so the subtraction cannot wrap, whereas offset + count could
    // for a huge count.
    if (count > input->bytes.size() - input->offset)
        png_error(png, "truncated file");
    std::memcpy(out, input->bytes.data() + input->offset, count);
    input->offset += count;
}

void pngError(png_structp png, png_const_charp message)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    std::snprintf(input->failure, sizeof input->failure, "%s", message);
    // libpng requires that an error handler does not return; this resumes at the setjmp in
    // decodePng with the value 1.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

// 0 and the size when every row decodes; otherwise the reason is in input.failure.
bool decodePng(PngInput& input, std::uint32_t& width, std::uint32_t& height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, pngError, pngWarning);
    if (!png) {
        std::snprintf(input.failure, sizeof input.failure, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // volatile because the pointer is assigned after setjmp: without it, its value after the jump
    // would be indeterminate and the cleanup could free garbage. While it is still null, free does
    // nothing.
    png_bytep volatile row = nullptr;
    // One cleanup serves both a failed info struct and every later libpng error, which arrives
    // here as a second, nonzero return from setjmp.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        // An info struct that could not be allocated leaves no message, so one is supplied here.
        if (!input.failure[0])
            std::snprintf(input.failure, sizeof input.failure, "out of memory");
        return false;
    }
    png_set_read_fn(png, &input, pngRead);
    // The library's own limits, checked as it reads the header, before it allocates for it;
    // ancillary chunks (text, profiles) are bounded too, since nothing here wants them.
    png_set_user_limits(png, maximumSide, maximumSide);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 8 << 20);
    png_read_info(png, info);
    png_uint_32 pngWidth = png_get_image_width(png, info);
    png_uint_32 pngHeight = png_get_image_height(png, info);
    if (const char* refusal = sizeRefusal(pngWidth, pngHeight)) {
        std::snprintf(input.failure, sizeof input.failure, "%s", refusal);
        png_longjmp(png, 1);
    }
    // An interlaced image takes seven passes and any other takes one. This must be called before
    // png_read_update_info, which fixes the row size used for the buffer.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row = static_cast<png_bytep>(std::malloc(png_get_rowbytes(png, info)));
    if (!row)
        png_error(png, "out of memory");
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass visits every row and overwrites the same buffer, since only the success of
        // decoding matters.
        for (png_uint_32 y = 0; y < pngHeight; ++y)
            png_read_row(png, row, nullptr);
    }
    // Reads the chunks after the pixels up to the end marker, so a file cut off after its last row
    // still fails.
    png_read_end(png, nullptr);
    std::free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    width = pngWidth;
    height = pngHeight;
    return true;
}

// ---- JPEG ----

struct JpegErrors {
    // Must stay the first member: the library hands back a pointer to it, which the callbacks cast
    // to the whole JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char failure[JMSG_LENGTH_MAX] {};
};

[[noreturn]] void jpegFail(j_common_ptr common)
{
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    // A message already present is kept; otherwise the library formats its own for the current
    // error code.
    if (!errors->failure[0])
        (*common->err->format_message)(common, errors->failure);
    std::longjmp(errors->jump, 1);
}

// A damaged file (the library's corrupt-data warnings, a premature end it would fill in) is
// not one that decodes.
void jpegMessage(j_common_ptr common, int level)
{
    // Level -1 is a corrupt-data warning; levels from 0 up are trace messages and are ignored.
    if (level < 0)
        jpegFail(common);
}

struct JpegProgress {
    jpeg_progress_mgr manager;
    j_decompress_ptr decompress;
};

void jpegProgress(j_common_ptr common)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
    // Called by the library while it works, including while jpeg_start_decompress absorbs the
    // scans of a progressive file, so scan 1001 stops the decode there.
    if (decompress->is_decompressor && decompress->input_scan_number > maximumJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(common->err);
        std::snprintf(errors->failure, sizeof errors->failure, "too many scans");
        std::longjmp(errors->jump, 1);
    }
}

bool decodeJpeg(std::span<const std::uint8_t> bytes, std::uint32_t& width, std::uint32_t& height, char* failure, std::size_t failureSize)
{
    jpeg_decompress_struct decompress;
    JpegErrors errors;
    JpegProgress progress;
    JSAMPROW volatile row = nullptr;
    // The error manager and the jump target must be in place before jpeg_create_decompress, which
    // can already fail. That call clears the rest of the struct, so the memory limit and progress
    // monitor are set after it.
    decompress.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    if (setjmp(errors.jump)) {
        std::free(row);
        jpeg_destroy_decompress(&decompress);
        std::snprintf(failure, failureSize, "%s", errors.failure[0] ? errors.failure : "image does not decode");
        return false;
    }
    jpeg_create_decompress(&decompress);
    decompress.mem->max_memory_to_use = static_cast<long>(maximumDecoderMemory);
    progress.manager.progress_monitor = jpegProgress;
    progress.decompress = &decompress;
    decompress.progress = &progress.manager;
    jpeg_mem_src(&decompress, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decompress, TRUE);
    if (const char* refusal = sizeRefusal(decompress.image_width, decompress.image_height)) {
        std::snprintf(errors.failure, sizeof errors.failure, "%s", refusal);
        std::longjmp(errors.jump, 1);
    }
    jpeg_start_decompress(&decompress);
    // The output width and component count are settled only by jpeg_start_decompress. A row 32768
    // wide with three components takes 98,304 bytes.
    std::size_t rowBytes = std::size_t { decompress.output_width } * static_cast<std::size_t>(decompress.output_components);
    row = static_cast<JSAMPROW>(std::malloc(rowBytes));
    if (!row) {
        std::snprintf(errors.failure, sizeof errors.failure, "out of memory");
        std::longjmp(errors.jump, 1);
    }
    // Each read advances output_scanline by one row, which ends the loop. The memory source does
    // not suspend: running out of data raises a warning, and jpegMessage turns that into a
    // failure.
    while (decompress.output_scanline < decompress.output_height) {
        JSAMPROW rows[1] = { row };
        jpeg_read_scanlines(&decompress, rows, 1);
    }
    jpeg_finish_decompress(&decompress);
    width = decompress.image_width;
    height = decompress.image_height;
    std::free(row);
    jpeg_destroy_decompress(&decompress);
    return true;
}

} // namespace

Result<Decoded> decode(std::span<const std::uint8_t> bytes)
{
    if (startsWith(bytes, pngSignature)) {
        // The header chunk comes first, at a fixed place: its size is refused before the library
        // reads any further (it would look for the pixel data first).
        if (bytes.size() >= 24 && std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
            if (const char* refusal = sizeRefusal(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20)))
                return Error::make(std::string("image does not decode: ") + refusal);
        }
        PngInput input { bytes };
        Decoded decoded { Format::Png };
        if (!decodePng(input, decoded.width, decoded.height))
            return Error::make(std::string("image does not decode: ") + input.failure);
        return decoded;
    }
    if (startsWith(bytes, jpegSignature)) {
        char failure[JMSG_LENGTH_MAX] {};
        Decoded decoded { Format::Jpeg };
        if (!decodeJpeg(bytes, decoded.width, decoded.height, failure, sizeof failure))
            return Error::make(std::string("image does not decode: ") + failure);
        return decoded;
    }
    return Error::make("not an image");
}

bool isIcns(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "icns");
}

Result<IcnsImage> largestIcnsImage(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t header = 8;
    if (!isIcns(bytes) || bytes.size() < header)
        return Error::make("not an icon file");
    // The declared total is clipped to the bytes present; a smaller one hides whatever follows it.
    std::size_t end = std::min<std::size_t>(bytes.size(), bigEndian32(bytes.data() + 4));
    std::optional<IcnsImage> largest;
    for (std::size_t offset = header; offset + header <= end;) {
        std::size_t length = bigEndian32(bytes.data() + offset + 4);
        // A length below 8 would wrap the data size and could stop the walk from advancing. For
        // example, an entry at offset 8 with length 108 has 100 bytes of data from 16, and the
        // next entry starts at 116.
        if (length < header || length > end - offset)
            break;
        auto data = bytes.subspan(offset + header, length - header);
        // Advances before the checks below, so an entry that is passed over cannot be visited
        // again.
        offset += length;
        if (!startsWith(data, pngSignature))
            continue;
        auto decoded = decode(data);
        if (!decoded)
            continue;
        auto area = std::uint64_t { decoded->width } * decoded->height;
        if (!largest || area > std::uint64_t { largest->image.width } * largest->image.height)
            largest = IcnsImage { data, *decoded };
    }
    if (!largest)
        return Error::make("icon file holds no image that decodes");
    // The result's bytes are a view into the caller's buffer, which must outlive it.
    return *largest;
}

Result<IcnsImage> imageOf(std::span<const std::uint8_t> bytes)
{
    if (isIcns(bytes))
        return largestIcnsImage(bytes);
    auto decoded = TRY(decode(bytes));
    return IcnsImage { bytes, decoded };
}

Result<Data> readRegularFile(const std::string& path, std::uintmax_t limit)
{
    return base::readRegularFile<Data>(path, static_cast<std::size_t>(limit));
}

} // namespace platform::ImageFile
