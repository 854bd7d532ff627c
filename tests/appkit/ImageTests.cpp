/*
 * Checks how image bytes become Image objects, from well-formed icons to damaged, oversized and
 * misplaced files. The helpers build PNG, JPEG, BMP and icns bytes in memory; a test then writes
 * them under the desktop's root and loads them with initByReferencingFile, or hands them straight
 * to ImageDecoder::decode when it needs the error text. Loading by path gives an object even for a
 * bad file, with isValid() false and an empty size, whereas imageNamed gives null. Lookups by name
 * depend on the main bundle, so a test starts the app or sets the bundle path first.
 */
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#define STBI_WRITE_NO_STDIO
#include "platform/appkit/StbImageWrite.h"

#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <zlib.h>
#include <string>
#include <vector>

namespace {

using platform::Image;
using testsupport::TestDesktop;

// The stb writers may call this several times for one image, so it appends to the string behind
// context and never replaces it.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string encoded(int (*write)(stbi_write_func*, void*, int, int, int, const void*), int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
    std::string out;
    write(appendBytes, &out, width, height, 3, pixels.data());
    return out;
}

std::string jpeg(int width, int height)
{
    // The JPEG writer takes a quality after the pixels, which does not fit the function pointer of
    // encoded. The lambda supplies 90 and must stay without captures, or it would not convert to
    // that pointer.
    return encoded([](stbi_write_func* f, void* c, int w, int h, int n, const void* p) { return stbi_write_jpg_to_func(f, c, w, h, n, p, 90); },
        width, height);
}

std::string bmp(int width, int height)
{
    return encoded(stbi_write_bmp_to_func, width, height);
}

// The smallest GIF: one transparent pixel.
const std::string gif1x1 { "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                           "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43 };

std::string bigEndian(std::uint32_t value)
{
    // Most significant byte first, as PNG and icns store numbers: 13 becomes 00 00 00 0d. The
    // braces make a string of exactly four characters, zeros included.
    return { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
}

// A PNG signature and header chunk claiming these dimensions, and no pixel data.
std::string pngHeaderClaiming(std::uint32_t width, std::uint32_t height)
{
    // The explicit length of 5 keeps the zero bytes, at which a plain C string would end.
    std::string chunk = "IHDR" + bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // A PNG checksum covers the chunk type and data but not the length, and a right one here means
    // that a decoder has only the dimensions or the lack of pixels to object to.
    auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + chunk + bigEndian(crc);
}

// RGBA pixels of noise, which no compression makes smaller.
std::vector<std::uint8_t> noisePixels(int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    // A fixed seed gives the same bytes on each run, so the file sizes that tests compare do not
    // vary.
    std::uint32_t state = 12345;
    for (auto& byte : pixels) {
        // The product wraps at 32 bits, which is well defined for unsigned values. The top byte is
        // taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

class ImageTest : public ::testing::Test {
protected:
    TestDesktop desktop;

    std::string file(const std::string& name, const std::string& bytes) { return desktop.writeFile("images/" + name, bytes); }
};

TEST_F(ImageTest, EveryIconFormatDecodesWithItsPixelSize)
{
    struct Case {
        const char* name;
        std::string bytes;
        double width;
        double height;
    } cases[] = {
        { "icon.png", testsupport::tinyPng(7, 3), 7, 3 },
        { "photo.jpg", jpeg(9, 5), 9, 5 },
        { "app.icns", testsupport::icnsWithPng(testsupport::tinyPng(16, 16)), 16, 16 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto image = Image::initByReferencingFile(file(each.name, each.bytes));
        EXPECT_TRUE(image->isValid());
        EXPECT_EQ(image->size(), (platform::Size { each.width, each.height }));
        EXPECT_FALSE(image->isTemplate());
    }
}

TEST_F(ImageTest, FilesThatDoNotReallyDecodeAreInvalid)
{
    auto png = testsupport::tinyPng(32, 32);
    // An icon file whose only entry is not a PNG.
    std::string icnsWithoutPng = "icns" + bigEndian(8 + 8 + 4) + "is32" + bigEndian(8 + 4) + "abcd";
    // An entry whose length runs past the end of the file.
    std::string icnsOverrun = "icns" + bigEndian(8 + 8 + 100) + "ic07" + bigEndian(8 + 1000) + png.substr(0, 100);
    // No bytes means that no file is written, which is a different case from a file of zero bytes.
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
    } cases[] = {
        { "missing.png", std::nullopt },
        { "empty.png", std::string() },
        { "garbage.png", std::string("this is not an image at all, only text") },
        { "truncated.png", png.substr(0, png.size() / 2) },
        { "noPng.icns", icnsWithoutPng },
        { "overrun.icns", icnsOverrun },
        { "enormous.png", pngHeaderClaiming(30000, 30000) },
        { "truncated.jpg", jpeg(64, 48).substr(0, 300) },
        // Formats an icon does not come in.
        { "pixel.gif", gif1x1 },
        { "old.bmp", bmp(4, 6) },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto path = each.bytes ? file(each.name, *each.bytes) : desktop.root() + "/images/" + each.name;
        auto image = Image::initByReferencingFile(path);
        EXPECT_FALSE(image->isValid());
        // The size stays empty even where the header was readable, as in enormous.png with its
        // claim of 30000 by 30000.
        EXPECT_EQ(image->size(), platform::Size {});
        EXPECT_EQ(image->filePath(), path);
    }
}

TEST_F(ImageTest, EnormousDimensionsAreRefusedFromTheHeaderAlone)
{
    // A side beyond 32,768 pixels, or more than about 100 megapixels (104,857,600).
    for (auto [width, height] : { std::pair { 40000u, 16u }, std::pair { 16u, 40000u }, std::pair { 12000u, 9000u }, std::pair { 10241u, 10240u } }) {
        // The first two pairs are small in area, 640,000 pixels, and break only the side limit.
        // 12000 x 9000 is 108,000,000 pixels and 10241 x 10240 is 104,867,840: their sides are in
        // range and only the area is too large.
        auto bytes = pngHeaderClaiming(width, height);
        auto decoded = platform::ImageDecoder::decode(platform::Data(bytes.begin(), bytes.end()));
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().message.find("too large"), std::string::npos) << decoded.error().message;
    }
    auto icns = testsupport::icnsWithPng(pngHeaderClaiming(20000, 20000));
    // At the limits the header passes, and the file fails only for holding no pixels.
    for (auto [width, height] : { std::pair { 32768u, 16u }, std::pair { 10240u, 10240u } }) {
        // Both limits are inclusive: a side of 32768 passes, and 10240 x 10240 is 104,857,600
        // pixels exactly.
        auto bytes = pngHeaderClaiming(width, height);
        auto decoded = platform::ImageDecoder::decode(platform::Data(bytes.begin(), bytes.end()));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().message.find("too large"), std::string::npos) << decoded.error().message;
    }
    EXPECT_FALSE(platform::ImageDecoder::decode(platform::Data(icns.begin(), icns.end())).ok());
}

// Photographs are icons too: a valid image well over 8 MiB is shown, with its size.
TEST_F(ImageTest, AValidImageOfAnyFileSizeDecodes)
{
    const int width = 1600;
    const int height = 1400;
    auto pixels = noisePixels(width, height);
    std::string png;
    stbi_write_png_to_func(appendBytes, &png, width, height, 4, pixels.data(), width * 4);
    // The raw pixels are 8,960,000 bytes against the 8,388,608 checked here, so only
    // incompressible content keeps the file over the mark.
    ASSERT_GT(png.size(), std::size_t { 8 } << 20);

    auto image = Image::initByReferencingFile(file("photo.png", png));

    EXPECT_TRUE(image->isValid());
    EXPECT_EQ(image->size(), (platform::Size { 1600, 1400 }));
}

// Only a regular file is read: a folder or a pipe (which would block a reader) is no image, a
// link to an image is the image.
TEST_F(ImageTest, OnlyRegularFilesAreRead)
{
    auto png = file("real.png", testsupport::tinyPng(5, 4));
    auto folder = desktop.root() + "/images/folder.png";
    std::filesystem::create_directories(folder);
    // The folder and the pipe are named like images, so it is their kind and not their extension
    // that rules them out.
    auto pipe = desktop.root() + "/images/pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto link = desktop.root() + "/images/link.png";
    std::filesystem::create_symlink(png, link);

    EXPECT_FALSE(Image::initByReferencingFile(folder)->isValid());
    EXPECT_FALSE(Image::initByReferencingFile(pipe)->isValid());
    auto linked = Image::initByReferencingFile(link);
    EXPECT_TRUE(linked->isValid());
    EXPECT_EQ(linked->size(), (platform::Size { 5, 4 }));
}

// One rule for icon files: the PNG entry with the most pixels that decodes, whatever the bytes
// of each; a damaged entry is passed over, and an entry running past the end ends the walk.
TEST_F(ImageTest, AnIconFileIsItsPngWithTheMostPixelsThatDecodes)
{
    // An icns length counts its own eight header bytes, so 100 bytes of data are stored as 108.
    // extra overstates it: with 64 on the last entry, that entry claims to end 64 bytes after the
    // file does.
    auto entry = [](const std::string& type, const std::string& data, std::uint32_t extra = 0) {
        return type + bigEndian(static_cast<std::uint32_t>(data.size() + 8 + extra)) + data;
    };
    auto container = [](const std::string& entries) { return "icns" + bigEndian(static_cast<std::uint32_t>(entries.size() + 8)) + entries; };
    // Noise does not compress: the small image is the larger file.
    auto noise = noisePixels(20, 20);
    std::string noisy20;
    stbi_write_png_to_func(appendBytes, &noisy20, 20, 20, 4, noise.data(), 20 * 4);
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(48 * 48 * 4), 0x80);
    std::string flat48;
    stbi_write_png_to_func(appendBytes, &flat48, 48, 48, 4, flat.data(), 48 * 4);
    // Without this the first two cases could not tell a choice by pixels from a choice by bytes.
    ASSERT_GT(noisy20.size(), flat48.size());
    auto damaged = testsupport::tinyPng(64, 64);
    // A PNG closes with an empty IEND chunk of 12 bytes, so this cuts off the end marker while the
    // header still claims 64 x 64.
    damaged.resize(damaged.size() - 12);

    struct Case {
        const char* what;
        std::string bytes;
        double side;
    } cases[] = {
        { "more pixels in fewer bytes", container(entry("ic07", noisy20) + entry("ic08", flat48)), 48 },
        { "the larger first", container(entry("ic08", flat48) + entry("ic07", noisy20)), 48 },
        { "a damaged larger entry", container(entry("ic09", damaged) + entry("ic07", noisy20)), 20 },
        { "an entry past the end", container(entry("ic07", noisy20) + entry("ic08", flat48, 64)), 20 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // All cases write to the same path, so an image remembered by path would still be 48 wide
        // where the third case expects 20.
        auto image = Image::initByReferencingFile(file("app.icns", each.bytes));
        EXPECT_TRUE(image->isValid());
        EXPECT_EQ(image->size(), (platform::Size { each.side, each.side }));
    }
}

TEST_F(ImageTest, AbsolutePathsNameFilesOfTheSimulatedSystem)
{
    const std::string icon = "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/SidebarApplicationsFolder.icns";
    auto image = Image::initByReferencingFile(icon);
    EXPECT_TRUE(image->isValid());
    // The root is put in front of such a path, while the paths used above already lie under the
    // root and come back unchanged.
    EXPECT_EQ(image->filePath(), desktop.root() + icon);
}

TEST_F(ImageTest, TheAppUnderTestCarriesItsNamedImages)
{
    desktop.startApp();
    for (const char* name : { "StarTemplate", "UnstarTemplate" }) {
        auto image = Image::imageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(image->isValid() && image->isTemplate()) << name;
    }
}

TEST_F(ImageTest, NamedImagesComeFromTheSystemOrTheMainBundle)
{
    auto bundle = desktop.writeApp("Named", { { "CFBundleIdentifier", "<string>com.example.named</string>" } });
    desktop.writeFile("Applications/Named.app/Contents/Resources/StarTemplate.png", testsupport::tinyPng(10, 10));
    desktop.writeFile("Applications/Named.app/Contents/Resources/Broken.png", "not a png");
    platform::Bundle::setMainBundlePath(bundle);

    auto flow = Image::imageNamed(platform::ImageNameFlowViewTemplate);
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->isValid());
    EXPECT_TRUE(flow->isTemplate());
    // Each call gives its own object: resizing one leaves the next as it was.
    flow->setSize({ 20, 20 });
    EXPECT_NE(Image::imageNamed(platform::ImageNameFlowViewTemplate)->size(), (platform::Size { 20, 20 }));

    auto star = Image::imageNamed("StarTemplate");
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->isTemplate());
    EXPECT_EQ(star->size(), (platform::Size { 10, 10 }));
    // Broken.png exists, but a named image that does not decode is reported as null, just like a
    // name that is not there.
    EXPECT_FALSE(Image::imageNamed("Broken"));
    EXPECT_FALSE(Image::imageNamed("NoSuchImage"));
    EXPECT_TRUE(Image::genericApplicationIcon()->isValid());
}

} // namespace
