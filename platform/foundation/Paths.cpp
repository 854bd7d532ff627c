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
} // namespace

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

std::string pathInsideRoot(std::string_view root, std::string_view path)
{
    // The file system would stop reading at a NUL; stopping here keeps "..\0x" from becoming
    // ".." after the check.
    path = path.substr(0, path.find('\0'));
    root = root.substr(0, root.find('\0'));
    while (root.size() > 1 && root.ends_with('/'))
        root.remove_suffix(1);
    // A path already inside the root is taken relative to it.
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/' || root == "/"))
        path.remove_prefix(root == "/" ? 0 : root.size());
    // Normalised against the system's "/", so ".." can climb to the root but never out of it.
    auto normal = (std::filesystem::path("/") / std::filesystem::path(path).relative_path()).lexically_normal();
    auto relative = normal.relative_path().string();
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    std::string inside(root == "/" ? std::string_view() : root);
    if (relative.empty())
        return inside.empty() ? std::string("/") : inside;
    return inside + "/" + relative;
}

std::string systemPath(std::string_view absolutePath)
{
    return pathInsideRoot(rootPath(), absolutePath);
}

} // namespace platform
