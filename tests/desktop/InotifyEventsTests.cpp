/*
 * Checks how inotifyEvents splits the bytes of one inotify read into notices with a watch, a mask
 * and a name. Most tests lay out those bytes by hand with appendEvent, which lets them try exact
 * fits, queue overflow and notices cut short; the last one reads real notices from the kernel.
 * Notices lie back to back and differ in size, so each is found only by stepping over the header
 * and name length of the one before.
 */
#include "desktop/InotifyEvents.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

using desktop::inotifyEvents;

// The bytes the kernel writes for one notice: the header, then the name padded with NULs to
// `paddedLength` bytes (the header's len).
void appendEvent(std::vector<char>& bytes, int watch, std::uint32_t mask, std::string_view name, std::uint32_t paddedLength)
{
    // Fields not set below, such as the cookie, are zero.
    inotify_event header {};
    header.wd = watch;
    header.mask = mask;
    header.len = paddedLength;
    const auto* raw = reinterpret_cast<const char*>(&header);
    bytes.insert(bytes.end(), raw, raw + sizeof header);
    std::vector<char> padded(paddedLength, '\0');
    // The shorter of the two lengths is copied, so a name longer than paddedLength is cut and
    // cannot run past the buffer.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), paddedLength), padded.begin());
    bytes.insert(bytes.end(), padded.begin(), padded.end());
}

TEST(InotifyEvents, NoticesOfOneReadComeInOrderWithTheirNamesUnpadded)
{
    std::vector<char> bytes;
    // Safari.app is 10 bytes, so 6 NULs follow it, and com.example.plist is 17 bytes with 15 NULs.
    // The second notice has length 0 and is a header alone.
    appendEvent(bytes, 3, IN_CREATE, "Safari.app", 16);
    appendEvent(bytes, 3, IN_DELETE_SELF, "", 0);
    appendEvent(bytes, 7, IN_MOVED_TO, "com.example.plist", 32);
    // A name that fills its length exactly, with no NUL after it.
    appendEvent(bytes, 9, IN_CLOSE_WRITE, "abcdefgh", 8);

    auto events = inotifyEvents(bytes);

    // Asserted first, because the lines below index up to 3.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].watch, 3);
    EXPECT_EQ(events[0].mask, std::uint32_t(IN_CREATE));
    EXPECT_EQ(events[0].name, "Safari.app");
    EXPECT_EQ(events[1].mask, std::uint32_t(IN_DELETE_SELF));
    EXPECT_EQ(events[1].name, "");
    EXPECT_EQ(events[2].watch, 7);
    EXPECT_EQ(events[2].name, "com.example.plist");
    EXPECT_EQ(events[3].name, "abcdefgh");
}

TEST(InotifyEvents, OverflowIsANoticeOfItsOwnWithNoWatch)
{
    std::vector<char> bytes;
    appendEvent(bytes, 4, IN_MODIFY, "a", 16);
    // The kernel reports a full queue with watch -1, which matches no watch that was added. The
    // notice after it must still come through.
    appendEvent(bytes, -1, IN_Q_OVERFLOW, "", 0);
    appendEvent(bytes, 4, IN_MODIFY, "b", 16);

    auto events = inotifyEvents(bytes);

    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].watch, -1);
    EXPECT_TRUE(events[1].mask & IN_Q_OVERFLOW);
    EXPECT_EQ(events[1].name, "");
    EXPECT_EQ(events[2].name, "b");
}

TEST(InotifyEvents, ANoticeCutShortIsLeftOutAndNothingPastTheEndIsRead)
{
    std::vector<char> whole;
    appendEvent(whole, 1, IN_CREATE, "first", 16);
    auto firstSize = whole.size();
    appendEvent(whole, 2, IN_CREATE, "second", 16);

    struct Case {
        const char* what;
        std::size_t size;
        std::size_t expected;
    };
    // Each notice is a 16-byte header and 16 bytes of name, so firstSize is 32 and the whole is
    // 64. The cuts fall at 0, 8, 16, 32, 36, 63 and 64 bytes.
    const Case cases[] = {
        { "nothing", 0, 0 },
        { "half a header", sizeof(inotify_event) / 2, 0 },
        { "a header whose name is missing", sizeof(inotify_event), 0 },
        { "one whole notice", firstSize, 1 },
        { "one notice and part of the next header", firstSize + 4, 1 },
        { "one notice and the next header without all its name", whole.size() - 1, 1 },
        { "both", whole.size(), 2 },
    };
    for (const auto& test : cases) {
        // Copied to a buffer of exactly that size, so that a read past it shows under the
        // address sanitizer.
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(test.size));
        auto events = inotifyEvents(bytes);
        EXPECT_EQ(events.size(), test.expected) << test.what;
        if (!events.empty()) {
            EXPECT_EQ(events[0].name, "first") << test.what;
        }
    }
}

TEST(InotifyEvents, SeveralChangesReadFromTheKernelAtOnce)
{
    testsupport::TemporaryFolder folder;
    // Non-blocking, so that with no notice queued the read fails at once instead of hanging the
    // test.
    int descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(descriptor, 0);
    // Only the closing of a written file is watched, so creating and filling it add no notices of
    // their own.
    int watch = ::inotify_add_watch(descriptor, folder.string().c_str(), IN_CLOSE_WRITE);
    ASSERT_GE(watch, 0);
    folder.write("one.plist", "1");
    folder.write("a-rather-longer-name-than-the-first.plist", "2");

    // Aligned for the header struct, since the kernel writes such headers from the first byte on.
    alignas(inotify_event) char buffer[4096];
    auto count = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    // A failed read gives -1, which the cast to size_t below would turn into a huge length.
    ASSERT_GT(count, 0);

    std::vector<std::string> names;
    for (const auto& event : inotifyEvents({ buffer, static_cast<std::size_t>(count) })) {
        EXPECT_EQ(event.watch, watch);
        names.emplace_back(event.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "one.plist", "a-rather-longer-name-than-the-first.plist" }));
}

} // namespace
