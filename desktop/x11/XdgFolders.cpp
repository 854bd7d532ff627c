/*
 * Builds folder paths from environment variables by joining and splitting text alone; the disk is
 * not consulted, so a returned folder may not exist.
 */
#include "desktop/x11/XdgFolders.h"

#include "base/Text.h"

#include <cstdlib>

namespace desktop::x11::XdgFolders {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return value ? value : "";
}

// The variable's value, else the folder below the home folder; empty when neither is set.
std::string homeOr(const char* variable, const char* belowHome)
{
    if (auto value = environment(variable); !value.empty())
        return value;
    // The suffix brings its own leading slash: HOME=/home/u with "/.config" gives /home/u/.config.
    if (auto home = environment("HOME"); !home.empty())
        return home + belowHome;
    return {};
}

} // namespace

std::string dataHome()
{
    return homeOr("XDG_DATA_HOME", "/.local/share");
}

std::vector<std::string> dataDirs()
{
    auto dirs = environment("XDG_DATA_DIRS");
    // The default is chosen before splitting, so a value of ":" gives an empty list, not the two
    // default folders.
    return splitSearchPath(dirs.empty() ? "/usr/local/share:/usr/share" : dirs);
}

std::string configHome()
{
    return homeOr("XDG_CONFIG_HOME", "/.config");
}

std::vector<std::string> splitSearchPath(const std::string& text)
{
    std::vector<std::string> parts;
    for (auto part : base::nonEmptyParts(text, ':'))
        parts.emplace_back(part);
    return parts;
}

} // namespace desktop::x11::XdgFolders
