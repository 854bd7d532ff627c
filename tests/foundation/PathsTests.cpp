#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Paths, PathInsideRootNeverLeadsOutOfTheRoot)
{
    struct Case {
        std::string root;
        std::string path;
        std::string expected;
    } const cases[] = {
        { "/r", "/System/Library/CoreServices", "/r/System/Library/CoreServices" },
        { "/r", "Applications/Editor.app", "/r/Applications/Editor.app" },
        { "/r", "Applications/./Editor.app", "/r/Applications/Editor.app" },
        { "/r", "/Applications/./Editor.app/", "/r/Applications/Editor.app" },
        { "/r", "/Applications/Editor.app//", "/r/Applications/Editor.app" },
        { "/r", "/", "/r" },
        { "/r", "", "/r" },
        { "/r", "/Applications/../../../etc/passwd", "/r/etc/passwd" },
        { "/r", "../../etc", "/r/etc" },
        { "/r", "/..", "/r" },
        // Already inside the root: taken relative to it, and still cannot climb out.
        { "/r", "/r/Applications", "/r/Applications" },
        { "/r", "/r/../outside", "/r/outside" },
        { "/r", "/r/Applications/../..", "/r" },
        // A sibling whose name starts like the root is not inside it.
        { "/r", "/r-other/file", "/r/r-other/file" },
        { "/r/", "/r/Applications", "/r/Applications" },
        { "/r/", "/x/", "/r/x" },
        // The file system stops at a NUL, so what follows it must not count in the check.
        { "/r", "/..\0x"s, "/r" },
        { "/r", "/Applications/..\0/../etc"s, "/r" },
        { "/r", "/a/b\0/../../.."s, "/r/a/b" },
        { "/", "/a/../../b", "/b" },
        { "/", "/", "/" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(platform::pathInsideRoot(test.root, test.path), test.expected) << test.root << " + " << test.path;
}

TEST(Paths, SystemPathsUseTheRootOfTheEnvironment)
{
    ::setenv("VANTORY_ROOT", "/tmp/vantory-paths-root", 1);
    EXPECT_EQ(platform::systemPath("/System/Library/CoreServices"), "/tmp/vantory-paths-root/System/Library/CoreServices");
    EXPECT_EQ(platform::systemPath("/tmp/vantory-paths-root/../outside"), "/tmp/vantory-paths-root/outside");
    ::unsetenv("VANTORY_ROOT");
}

} // namespace
