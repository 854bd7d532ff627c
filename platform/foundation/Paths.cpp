#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <filesystem>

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
    // A path already inside the root is taken relative to it.
    if (absolutePath.starts_with(root) && (absolutePath.size() == root.size() || absolutePath[root.size()] == '/'))
        absolutePath.remove_prefix(root.size());
    // Normalised against the system's "/", so ".." can climb to the root but never out of it.
    auto normal = (std::filesystem::path("/") / std::filesystem::path(absolutePath).relative_path()).lexically_normal();
    auto relative = normal.relative_path().string();
    if (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    return relative.empty() ? root : root + "/" + relative;
}

} // namespace platform
