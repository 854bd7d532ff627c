#include "platform/foundation/Paths.h"

#include <cstdlib>

namespace platform {

namespace {
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
}

std::string rootPath()
{
    if (auto root = environment("VANTORY_ROOT"); !root.empty())
        return root;
    if (auto data = environment("XDG_DATA_HOME"); !data.empty())
        return data + "/vantory/root";
    if (auto home = environment("HOME"); !home.empty())
        return home + "/.local/share/vantory/root";
    return "/tmp/vantory-root";
}

std::string homePath()
{
    return rootPath() + "/Users/user";
}

std::string preferencesPath()
{
    return homePath() + "/Library/Preferences";
}

std::string systemPath(std::string_view absolutePath)
{
    auto root = rootPath();
    if (absolutePath.starts_with(root) && (absolutePath.size() == root.size() || absolutePath[root.size()] == '/'))
        return std::string(absolutePath);
    if (absolutePath.starts_with('/'))
        return root + std::string(absolutePath);
    return root + "/" + std::string(absolutePath);
}

} // namespace platform
