/*
 * Builds small image files as byte strings and checks what IconImage::fromFile makes of them: PNG
 * and JPEG keep their type, an icns container gives its largest PNG, and anything else gives
 * nothing.
 */
#include "desktop/display/IconImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using desktop::IconImage;

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";

// An element is a type, a big-endian length that includes the 8 header bytes, and the data.
// `lengthAdjustment` falsifies that length: `png` has 21 bytes, so -20 writes 9 instead of 29.
std::string element(const std::string& type, const std::string& data, std::int64_t lengthAdjustment = 0)
{
    auto length = static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size() + 8) + lengthAdjustment);
    std::string bytes = type;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xff));
    return bytes + data;
}

std::string icns(const std::string& elements)
{
    return element("icns", elements);
}

TEST(IconImage, PngAndJpegAreServedAsTheyAre)
{
    auto image = IconImage::fromFile(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->contentType, "image/png");
    EXPECT_EQ(image->bytes, png);
    std::string jpeg = "\xff\xd8\xff\xe0 jfif";
    EXPECT_EQ(IconImage::fromFile(jpeg)->contentType, "image/jpeg");
}

TEST(IconImage, IcnsGivesItsLargestPng)
{
    std::string larger = png + " with more pixels";
    auto image = IconImage::fromFile(icns(element("ic07", png) + element("is32", "not a png at all, and long") + element("ic08", larger)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->contentType, "image/png");
    EXPECT_EQ(image->bytes, larger);
}

TEST(IconImage, DamagedOrForeignFilesGiveNothing)
{
    // An adjustment of 100 makes the element claim 129 bytes, past the end of the file. The last
    // row is a bare header without elements.
    for (const std::string& bytes : {
             std::string(),
             std::string("GIF89a"),
             std::string("<svg/>"),
             icns(element("is32", "only old formats")),
             icns(element("ic07", png, 100)),
             icns(element("ic07", png, -20)),
             std::string("icns\0\0\0\x08", 8),
         })
        EXPECT_FALSE(IconImage::fromFile(bytes)) << bytes.size();
}

}
