// The application bundle as the build assembles it: what it ships besides the executables.
#include "desktop/ApplicationCatalog.h"
#include "tests/common/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The build's own Vantory.app; CTest says where the build is.
std::optional<fs::path> builtBundle()
{
    // Null when the variable is not set, as when the test program is started by hand; the tests
    // then skip instead of failing.
    const char* binary = std::getenv("VANTORY_BINARY_DIR");
    if (!binary || !*binary)
        return std::nullopt;
    return fs::path(binary) / "Vantory.app";
}

// Reads four bytes, most significant first: 00 00 01 00 gives 256. The caller must make sure that
// four bytes are left at the position. The cast to unsigned char keeps bytes from 0x80 up from
// being sign-extended into the higher bits.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t index = at; index < at + 4; ++index)
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    return value;
}

} // namespace

TEST(BuiltBundle, TheAcknowledgementsNameEveryLibraryOfTheBundleAndTheDesktopWithItsLicence)
{
    auto bundle = builtBundle();
    if (!bundle)
        GTEST_SKIP() << "VANTORY_BINARY_DIR is set by CTest";
    // Read from the built bundle and not from the sources, so a document that was not copied in
    // fails here.
    auto document = testsupport::readWholeFile(*bundle / "Contents/Resources/Acknowledgements.rtf");
    ASSERT_TRUE(document.starts_with("{\\rtf1")) << "an RTF document, as the about tab's link names it";
    const std::pair<const char*, const char*> libraries[] = {
        { "libplist", "GNU Lesser General Public License 2.1 or later" },
        { "nlohmann-json", "MIT License" },
        { "simdjson", "Apache License 2.0" },
        { "stb", "MIT License, or public domain" },
        { "jemalloc", "BSD 2-Clause License" },
        { "Boost (Asio, Beast)", "Boost Software License 1.0" },
        { "Papirus icon theme", "GNU General Public License 3.0" },
        { "librsvg", "GNU Lesser General Public License 2 or later" },
        { "XCB", "MIT/X11 License" },
    };
    for (const auto& [library, licence] : libraries) {
        SCOPED_TRACE(library);
        auto named = document.find(library);
        ASSERT_NE(named, std::string::npos);
        // An entry ends where the next bold paragraph begins, or at the end of the document.
        // Without this cut, a library lacking its licence would pass on the licence line of a
        // later one.
        auto next = document.find("\\par{\\b ", named);
        auto entry = document.substr(named, next == std::string::npos ? std::string::npos : next - named);
        EXPECT_NE(entry.find(std::string("Licence: ") + licence + "."), std::string::npos) << entry;
    }
}

TEST(BuiltBundle, TheIconNamedByTheBundleIsAnIcnsOfPngImages)
{
    auto bundle = builtBundle();
    if (!bundle)
        GTEST_SKIP() << "VANTORY_BINARY_DIR is set by CTest";
    // The catalogue is given the folder that holds the bundle, and readBundle then resolves the
    // icon's path from the bundle's information.
    desktop::ApplicationCatalog catalog(bundle->parent_path().string());
    auto record = catalog.readBundle(bundle->string());
    ASSERT_TRUE(record) << record.error().message;
    ASSERT_TRUE(record->iconPath) << "CFBundleIconFile names a file in Resources";
    EXPECT_EQ(fs::path(*record->iconPath).filename(), "Vantory.icns");

    auto icon = testsupport::readWholeFile(*record->iconPath);
    ASSERT_GE(icon.size(), 8u);
    ASSERT_EQ(icon.substr(0, 4), "icns");
    // The length in the file header counts the whole file, its own 8 bytes included.
    ASSERT_EQ(bigEndian(icon, 4), icon.size());
    std::vector<std::string> kinds;
    // Elements follow the 8-byte header, each with a four-letter kind, a length and its data. The
    // length includes the element's own 8 bytes, so adding it leads straight to the next element.
    for (std::size_t at = 8; at + 8 <= icon.size();) {
        auto length = bigEndian(icon, at + 4);
        // 8 bytes of element header and 8 of PNG signature are the least possible. The check also
        // keeps a length of 0 from looping for ever.
        ASSERT_GE(length, 16u);
        // Must come before the signature is compared, so that an element running past the end of
        // the file stops the test.
        ASSERT_LE(at + length, icon.size());
        EXPECT_EQ(icon.substr(at + 8, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << icon.substr(at, 4);
        kinds.push_back(icon.substr(at, 4));
        at += length;
    }
    // Compares order as well as content, so an additional, missing or moved image fails.
    EXPECT_EQ(kinds, (std::vector<std::string> { "ic07", "ic08" })) << "128 and 256 pixels";
}
