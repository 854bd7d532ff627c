/*
 * Checks base::readRegularFile() on real files in a temporary folder: its size limit, its error
 * messages, and its refusal of pipes and folders.
 */
#include "base/RegularFile.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(RegularFile, ReadsUpToTheLimitAndRefusesWhatIsNoRegularFile)
{
    testsupport::TemporaryFolder folder;
    folder.write("empty", "");
    folder.write("ten", "0123456789");
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink(folder / "ten", folder / "link");

    struct Case {
        const char* name;
        // The largest size accepted, inclusive: the ten bytes of "ten" pass with 10 and fail with
        // 9.
        std::size_t limit;
        // No value means that the read must fail. An empty string is a success, as for the file
        // "empty".
        std::optional<std::string> bytes;
        // What follows the path in the message; the loop puts the full path in front of it.
        std::string error;
    };
    const Case cases[] = {
        { "ten", 10, "0123456789", "" },
        { "ten", 100, "0123456789", "" },
        { "ten", 9, std::nullopt, ": larger than 9 bytes" },
        { "empty", 0, "", "" },
        { "link", 10, "0123456789", "" },
        // A pipe with no writer would block a reader that waited for one.
        { "pipe", 10, std::nullopt, " is not a regular file" },
        { "folder", 10, std::nullopt, " is not a regular file" },
    };
    for (const auto& test : cases) {
        auto path = folder.file(test.name);
        auto read = base::readRegularFile<std::string>(path, test.limit);
        if (test.bytes) {
            ASSERT_TRUE(read) << test.name << ": " << read.error().message;
            EXPECT_EQ(*read, *test.bytes) << test.name;
        } else {
            ASSERT_FALSE(read) << test.name;
            EXPECT_EQ(read.error().message, path + test.error) << test.name;
        }
    }
    auto missing = base::readRegularFile<std::string>(folder.file("missing"), 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "cannot open " + folder.file("missing"));

    auto bytes = base::readRegularFile<std::vector<std::uint8_t>>(folder.file("ten"), 10);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>(std::begin("0123456789"), std::end("0123456789") - 1)));
}

TEST(RegularFile, ALargeFileIsReadWhole)
{
    testsupport::TemporaryFolder folder;
    // 3 MiB and 17 bytes, so the size is no round multiple of a usual buffer size and a lost
    // remainder would show.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which fits no power of two, so blocks swapped or read
    // twice would not match.
    for (std::size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>(index * 7 % 251);
    folder.write("large", large);
    auto read = base::readRegularFile<std::string>(folder.file("large"), large.size());
    ASSERT_TRUE(read) << read.error().message;
    // Compared as a plain truth value, so that a failure prints the sizes and not megabytes of
    // content.
    EXPECT_TRUE(*read == large) << read->size() << " bytes read of " << large.size();
    EXPECT_FALSE(base::readRegularFile<std::string>(folder.file("large"), large.size() - 1));
}

} // namespace
