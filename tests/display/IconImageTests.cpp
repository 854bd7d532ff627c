/*
 * Checks how an icon is picked from a file's bytes. A PNG or JPEG comes back byte for byte with
 * its content type, an icns container gives one of its PNG entries, and damaged or foreign input
 * gives an empty result. Containers are built in memory by two helpers, so damage is made by
 * cutting a string or stating a false length.
 */
#include "desktop/display/IconImage.h"
#include "tests/common/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using desktop::IconImage;

// A 16 x 16 PNG of noise, stored uncompressed (1,108 bytes), a flat 64 x 64 one (158 bytes),
// and a 24 x 16 JPEG.
const std::string noisy16 = testsupport::readFixture("display", "noisy-16x16.png");
const std::string flat64 = testsupport::readFixture("display", "flat-64x64.png");
const std::string photo = testsupport::readFixture("display", "photo-24x16.jpg");

// Builds one icns entry: the type, a big-endian 32-bit length that counts its own 8 header bytes,
// then the data. For the 1,108 bytes of noisy16 the length is 1,116, written 00 00 04 5c.
// lengthAdjustment falsifies only the stated length; the data stays whole.
std::string element(const std::string& type, const std::string& data, std::int64_t lengthAdjustment = 0)
{
    auto length = static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size() + 8) + lengthAdjustment);
    std::string bytes = type;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xff));
    return bytes + data;
}

// The container has the same shape as an entry, so its length counts the 8 header bytes too.
std::string icns(const std::string& elements)
{
    return element("icns", elements);
}

TEST(IconImage, PngAndJpegThatDecodeAreServedAsTheyAre)
{
    ASSERT_EQ(noisy16.size(), 1108u);
    ASSERT_EQ(flat64.size(), 158u);
    auto image = IconImage::fromFile(flat64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->contentType, "image/png");
    EXPECT_EQ(image->bytes, flat64);
    auto jpeg = IconImage::fromFile(photo);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->contentType, "image/jpeg");
    EXPECT_EQ(jpeg->bytes, photo);
}

// The entry with the most pixels is the icon, whatever its bytes: the flat 64 x 64 one is
// eight times smaller than the noisy 16 x 16 one. An entry that does not decode is passed over.
TEST(IconImage, IcnsGivesItsPngWithTheMostPixelsThatDecodes)
{
    // The cut keeps the PNG header, which still says 64 x 64, so only decoding shows that this
    // entry is unusable.
    const std::string damaged = flat64.substr(0, 100);
    struct Case {
        const char* what;
        std::string file;
        std::string served;
    } cases[] = {
        { "the larger after the smaller", icns(element("ic07", noisy16) + element("is32", "old format") + element("ic08", flat64)), flat64 },
        { "the larger before the smaller", icns(element("ic08", flat64) + element("ic07", noisy16)), flat64 },
        { "a damaged larger one passed over", icns(element("ic09", damaged) + element("ic07", noisy16)), noisy16 },
        { "an entry running past the end ends the walk", icns(element("ic07", noisy16) + element("ic08", flat64, 100)), noisy16 },
    };
    for (const auto& each : cases) {
        auto image = IconImage::fromFile(each.file);
        ASSERT_TRUE(image) << each.what;
        EXPECT_EQ(image->contentType, "image/png") << each.what;
        EXPECT_EQ(image->bytes.size(), each.served.size()) << each.what;
        EXPECT_EQ(image->bytes, each.served) << each.what;
    }
}

TEST(IconImage, DamagedOrForeignFilesGiveNothing)
{
    const std::string pngSignatureOnly = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
    // With +100 the entry claims 266 bytes where 166 exist; with -20 it claims 146, which leaves
    // its PNG 20 bytes short. The last row is a container with a header and no entries.
    for (const std::string& bytes : {
             std::string(),
             std::string("GIF89a"),
             std::string("<svg/>"),
             pngSignatureOnly,
             std::string("\xff\xd8\xff\xe0 jfif"),
             flat64.substr(0, flat64.size() - 20),
             photo.substr(0, photo.size() / 2),
             icns(element("is32", "only old formats")),
             icns(element("ic07", pngSignatureOnly)),
             icns(element("ic07", flat64, 100)),
             icns(element("ic07", flat64, -20)),
             std::string("icns\0\0\0\x08", 8),
         })
        EXPECT_FALSE(IconImage::fromFile(bytes)) << bytes.size();
}

} // namespace
