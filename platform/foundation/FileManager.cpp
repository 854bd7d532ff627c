/*
 * Answers questions about local paths with stat and access on each call, keeping no state, so the
 * one shared manager caches nothing and an empty path is false.
 */
#include "platform/foundation/FileManager.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool FileManager::directoryExistsAtPath(const std::string& path) const
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileManager::isExecutableFileAtPath(const std::string& path) const
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FileManager::displayNameAtPath(const std::string& path) const
{
    std::filesystem::path location(path);
    // A trailing slash leaves the last component empty, so "/a/Foo.app/" steps up to "/a/Foo.app"
    // before its name is taken.
    if (!location.has_filename())
        location = location.parent_path();
    std::string name = location.filename().string();
    // A file named just ".app" keeps its name instead of becoming empty.
    if (name.size() > 4 && name.ends_with(".app"))
        name.resize(name.size() - 4);
    return name;
}

} // namespace platform
