/*
 * Feeds image bytes built in memory, valid and damaged, to Image and ImageDecoder, and checks
 * validity, size and the template flag. The helpers at the top produce the bytes; the ImageTest
 * fixture writes them below its TestDesktop's root and hands back the path that the tests open.
 * The last tests go by name instead of path and look in the simulated system and the main bundle,
 * so there the main bundle has to be set before the lookup.
 */
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#define STBI_WRITE_NO_STDIO
#include "platform/appkit/StbImageWrite.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::Image;
using testsupport::TestDesktop;

// The stb writers may deliver one image in several pieces, so each piece is appended. The context
// is the string that encoded() passes as &out.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string encoded(int (*write)(stbi_write_func*, void*, int, int, int, const void*), int width, int height)
{
    // Three bytes a pixel, all the same mid grey: a 9 by 5 image takes 135 bytes. The content does
    // not matter, as only the decoded size is compared.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
    std::string out;
    write(appendBytes, &out, width, height, 3, pixels.data());
    return out;
}

std::string jpeg(int width, int height)
{
    // The JPEG writer takes a quality as an extra last argument, so a lambda supplies 90 to fit
    // the signature encoded() expects. It captures nothing, which is what lets it convert to a
    // plain function pointer.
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

// Most significant byte first, as PNG and icns files store their lengths: 13 becomes 00 00 00 0d.
// Each cast keeps the low eight bits of the shifted value.
std::string bigEndian(std::uint32_t value)
{
    return { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
}

// A PNG signature and header chunk claiming these dimensions, and no pixel data.
std::string pngHeaderClaiming(std::uint32_t width, std::uint32_t height)
{
    // The header chunk's length of 13 is two 4-byte dimensions plus the 5 bytes after them. Those
    // 5 are given with an explicit length because they contain zero bytes, at which a C string
    // would end. The final four zero bytes stand where the checksum goes; none is computed.
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(width) + bigEndian(height)
        + std::string("\x08\x06\x00\x00\x00", 5) + bigEndian(0);
}

class ImageTest : public ::testing::Test {
protected:
    TestDesktop desktop;

    std::string file(const std::string& name, const std::string& bytes) { return desktop.writeFile("images/" + name, bytes); }
};

TEST_F(ImageTest, EveryKnownFormatDecodesWithItsPixelSize)
{
    struct Case {
        const char* name;
        std::string bytes;
        double width;
        double height;
    } cases[] = {
        { "icon.png", testsupport::tinyPng(7, 3), 7, 3 },
        { "photo.jpg", jpeg(9, 5), 9, 5 },
        { "pixel.gif", gif1x1, 1, 1 },
        { "old.bmp", bmp(4, 6), 4, 6 },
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
    // Source of the truncated file and of the overrunning icon entry. Lengths in an icns file
    // include their own 8-byte headers: the first icon below is 8 + 8 + 4 = 20 bytes with an entry
    // of 12, while the second declares 116 bytes in all but 1008 for its entry.
    auto png = testsupport::tinyPng(32, 32);
    // An icon file whose only entry is not a PNG.
    std::string icnsWithoutPng = "icns" + bigEndian(8 + 8 + 4) + "is32" + bigEndian(8 + 4) + "abcd";
    // An entry whose length runs past the end of the file.
    std::string icnsOverrun = "icns" + bigEndian(8 + 8 + 100) + "ic07" + bigEndian(8 + 1000) + png.substr(0, 100);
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
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Without bytes nothing is written, so the path names a file that does not exist. The
        // empty string is a different case: a file of zero length.
        auto path = each.bytes ? file(each.name, *each.bytes) : desktop.root() + "/images/" + each.name;
        auto image = Image::initByReferencingFile(path);
        EXPECT_FALSE(image->isValid());
        EXPECT_EQ(image->size(), platform::Size {});
        // An image that failed to load still reports the path it was asked for.
        EXPECT_EQ(image->filePath(), path);
    }
}

TEST_F(ImageTest, EnormousDimensionsAreRefusedFromTheHeaderAlone)
{
    // Within what the decoder itself would try to allocate for, but far beyond any icon.
    for (auto [width, height] : { std::pair { 20000u, 16u }, std::pair { 9000u, 9000u } }) {
        // The first pair has one very long side but only 320,000 pixels; the second has 81
        // million.
        auto bytes = pngHeaderClaiming(width, height);
        auto decoded = platform::ImageDecoder::decode(platform::Data(bytes.begin(), bytes.end()));
        ASSERT_FALSE(decoded.ok());
        // These bytes would fail to decode anyway for lack of pixel data, so the message is what
        // proves the size was the reason.
        EXPECT_NE(decoded.error().message.find("too large"), std::string::npos) << decoded.error().message;
    }
    auto icns = testsupport::icnsWithPng(pngHeaderClaiming(20000, 20000));
    EXPECT_FALSE(platform::ImageDecoder::decode(platform::Data(icns.begin(), icns.end())).ok());
}

TEST_F(ImageTest, AbsolutePathsNameFilesOfTheSimulatedSystem)
{
    const std::string icon = "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/SidebarApplicationsFolder.icns";
    auto image = Image::initByReferencingFile(icon);
    EXPECT_TRUE(image->isValid());
    // The path asked for starts at the system's root, but the file opened lies below the desktop's
    // temporary root.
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
    // Named lookups search the main bundle, so this must come before the imageNamed calls below.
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
    // The size of the file written above, which ties the result to Named.app.
    EXPECT_EQ(star->size(), (platform::Size { 10, 10 }));
    // A file that exists but does not decode gives null here, whereas initByReferencingFile gives
    // an object that is not valid.
    EXPECT_FALSE(Image::imageNamed("Broken"));
    EXPECT_FALSE(Image::imageNamed("NoSuchImage"));
    EXPECT_TRUE(Image::genericApplicationIcon()->isValid());
}

} // namespace
