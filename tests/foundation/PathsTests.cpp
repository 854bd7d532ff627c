#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Paths, SystemPathsStayInsideTheRoot)
{
    ::setenv("VANTORY_ROOT", "/tmp/vantory-paths-root", 1);
    struct Case {
        const char* path;
        const char* expected;
    } const cases[] = {
        { "/System/Library/CoreServices", "/tmp/vantory-paths-root/System/Library/CoreServices" },
        { "Applications/Editor.app", "/tmp/vantory-paths-root/Applications/Editor.app" },
        { "/tmp/vantory-paths-root/Applications", "/tmp/vantory-paths-root/Applications" },
        { "/Applications/../../../etc/passwd", "/tmp/vantory-paths-root/etc/passwd" },
        { "/tmp/vantory-paths-root/../outside", "/tmp/vantory-paths-root/outside" },
        { "/", "/tmp/vantory-paths-root" },
        { "/Applications/./Editor.app/", "/tmp/vantory-paths-root/Applications/Editor.app" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(platform::systemPath(test.path), test.expected) << test.path;
    ::unsetenv("VANTORY_ROOT");
}

} // namespace
