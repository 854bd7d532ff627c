#include "desktop/x11/XdgFolders.h"

#include <cstdlib>

namespace desktop::x11::XdgFolders {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The variable's value, else the folder below the home folder; empty when neither is set.
std::string homeOr(const char* variable, const char* belowHome)
{
    if (auto value = environment(variable); !value.empty())
        return value;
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
    return splitSearchPath(dirs.empty() ? "/usr/local/share:/usr/share" : dirs);
}

std::string configHome()
{
    return homeOr("XDG_CONFIG_HOME", "/.config");
}

std::vector<std::string> splitSearchPath(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace desktop::x11::XdgFolders
