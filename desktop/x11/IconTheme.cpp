/*
 * Finds the file of a named icon in the freedesktop icon theme layout, where base folders hold
 * themes and a theme's index.theme lists its folders with their sizes. A lookup puts the themes in
 * order, the chosen one first, then those it inherits and hicolor, and takes the first theme that
 * has the icon in any usable size; plain pixmap folders come last. Parsed themes are kept for the
 * life of the object, even the finding that one does not exist, while icon files are looked for on
 * disk at each call. The const methods fill that store, so one object must not be used from two
 * threads at once.
 */
#include "desktop/x11/IconTheme.h"

#include "base/RegularFile.h"
#include "desktop/x11/DesktopEntry.h"
#include "desktop/x11/XdgFolders.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace desktop::x11 {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maximumIndexSize = 512 * 1024;
// The order is a preference: in the same folder a PNG is taken before an SVG.
constexpr const char* extensions[] = { ".png", ".svg" };

// Parts are trimmed and empty ones dropped, so "a, b,,c " gives a, b and c, and a list that ends
// in a comma gives no empty name.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r'))
            part.pop_back();
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// The groups of a key file, each a map of its keys; translations and comments left out.
std::map<std::string, std::map<std::string, std::string>> keyFile(const std::string& text)
{
    std::map<std::string, std::map<std::string, std::string>> groups;
    // Keys before the first header go to the group with the empty name.
    std::string group;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        // The two brackets differ, so the line has at least two characters and the length below
        // cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        auto value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        // emplace keeps the first value of a repeated key. A group that appears twice is merged,
        // and one without keys is not in the map.
        groups[group].emplace(key, value);
    }
    return groups;
}

int number(const std::map<std::string, std::string>& keys, const char* key, int fallback)
{
    auto found = keys.find(key);
    if (found == keys.end())
        return fallback;
    char* end = nullptr;
    long value = std::strtol(found->second.c_str(), &end, 10);
    // No digits, a negative number or one above 4096 gives the fallback; text after the digits is
    // ignored, so "48px" is 48. The range also keeps the sums of size and threshold in lookupIn
    // small enough for an int.
    if (end == found->second.c_str() || value < 0 || value > 4096)
        return fallback;
    return static_cast<int>(value);
}

bool isFile(const std::string& path)
{
    std::error_code error;
    // With the error argument a missing or unreachable path is false instead of an exception.
    return fs::is_regular_file(path, error);
}

} // namespace

std::vector<std::string> IconTheme::baseFolders()
{
    std::vector<std::string> folders;
    // The order is the precedence, both for a theme's index and for its icon files. An empty home
    // is left out, since it would give "/icons".
    if (auto home = XdgFolders::dataHome(); !home.empty())
        folders.push_back(home + "/icons");
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.icons");
    for (const auto& folder : XdgFolders::dataDirs())
        folders.push_back(folder + "/icons");
    return folders;
}

std::string IconTheme::configuredTheme()
{
    auto config = XdgFolders::configHome();
    // Each failure from here on ends in hicolor, the theme the icon theme standard has all others
    // fall back to.
    if (config.empty())
        return "hicolor";
    auto text = base::readRegularFile<std::string>(config + "/gtk-3.0/settings.ini", 64 * 1024);
    if (!text)
        return "hicolor";
    auto groups = keyFile(*text);
    auto settings = groups.find("Settings");
    if (settings == groups.end())
        return "hicolor";
    auto name = settings->second.find("gtk-icon-theme-name");
    // The name becomes a folder in a path, so one with a slash is refused.
    if (name == settings->second.end() || name->second.empty() || name->second.find('/') != std::string::npos)
        return "hicolor";
    auto value = name->second;
    // Quotes are taken off in pairs: "Blue" in quotes becomes Blue. The length test keeps a single
    // quote character from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

IconTheme::IconTheme(std::vector<std::string> baseFolders, std::vector<std::string> pixmapFolders, std::string theme)
    : m_baseFolders(std::move(baseFolders))
    , m_pixmapFolders(std::move(pixmapFolders))
    , m_theme(std::move(theme))
{
}

const IconTheme::Theme* IconTheme::theme(const std::string& name) const
{
    // A stored none means the theme was looked for and not found, which differs from a name not
    // asked for yet.
    if (auto cached = m_themes.find(name); cached != m_themes.end())
        return cached->second ? &*cached->second : nullptr;
    std::optional<Theme> loaded;
    for (const auto& base : m_baseFolders) {
        // The first base with a usable index defines the theme; indexes of later bases are not
        // merged in. Icon files of the theme are still searched in all the bases.
        auto text = base::readRegularFile<std::string>(base + "/" + name + "/index.theme", maximumIndexSize);
        if (!text)
            continue;
        auto groups = keyFile(*text);
        auto head = groups.find("Icon Theme");
        if (head == groups.end())
            continue;
        Theme theme;
        theme.name = name;
        if (auto inherits = head->second.find("Inherits"); inherits != head->second.end())
            theme.inherits = split(inherits->second, ',');
        std::vector<std::string> names;
        if (auto directories = head->second.find("Directories"); directories != head->second.end())
            names = split(directories->second, ',');
        for (const auto& directoryName : names) {
            // A folder that is listed but not described by a group of its own has no size to judge
            // by and is skipped.
            auto keys = groups.find(directoryName);
            if (keys == groups.end())
                continue;
            Directory directory;
            directory.name = directoryName;
            // Size is read first because the range defaults to it: Size=48 alone gives a minimum
            // and maximum of 48. Without a valid size it is 0, and the folder is dropped below.
            directory.size = number(keys->second, "Size", 0);
            directory.scale = number(keys->second, "Scale", 1);
            directory.minimum = number(keys->second, "MinSize", directory.size);
            directory.maximum = number(keys->second, "MaxSize", directory.size);
            directory.threshold = number(keys->second, "Threshold", 2);
            if (auto type = keys->second.find("Type"); type != keys->second.end())
                directory.type = type->second;
            if (directory.size > 0)
                theme.directories.push_back(directory);
        }
        loaded = std::move(theme);
        break;
    }
    // Stored even when nothing was found, so the index files of a missing theme are not tried
    // again at each lookup.
    auto& slot = m_themes[name] = std::move(loaded);
    return slot ? &*slot : nullptr;
}

std::optional<std::string> IconTheme::lookupIn(const Theme& theme, const std::string& icon, int size) const
{
    auto matches = [size](const Directory& directory) {
        // Folders for scaled displays are passed over here and in the second pass.
        if (directory.scale != 1)
            return false;
        if (directory.type == "Fixed")
            return directory.size == size;
        if (directory.type == "Scalable")
            return directory.minimum <= size && size <= directory.maximum;
        // Any type but Fixed and Scalable is treated as a threshold: size 48 with threshold 2
        // serves 46 to 50, so a request for 64 does not match.
        return directory.size - directory.threshold <= size && size <= directory.size + directory.threshold;
    };
    // How far the wanted size lies outside the folder's range, 0 when inside. For 64, a Fixed 48
    // is 16 away, a threshold folder of 48 with 2 is 64 - 50 = 14 away, and a Scalable one from
    // 128 up is 64 away.
    auto distance = [size](const Directory& directory) {
        if (directory.type == "Scalable") {
            if (size < directory.minimum)
                return directory.minimum - size;
            if (size > directory.maximum)
                return size - directory.maximum;
            return 0;
        }
        int low = directory.type == "Fixed" ? directory.size : directory.size - directory.threshold;
        int high = directory.type == "Fixed" ? directory.size : directory.size + directory.threshold;
        if (size < low)
            return low - size;
        if (size > high)
            return size - high;
        return 0;
    };
    // First pass: folders that suit the size, in the index's order. The base folders are the inner
    // loop, so an earlier theme folder in a later base wins over a later theme folder in an
    // earlier base.
    for (const auto& directory : theme.directories) {
        if (!matches(directory))
            continue;
        for (const auto& base : m_baseFolders) {
            for (const char* extension : extensions) {
                auto path = base + "/" + theme.name + "/" + directory.name + "/" + icon + extension;
                if (isFile(path))
                    return path;
            }
        }
    }
    // Second pass, reached when no suitable folder has the icon: the file with the smallest
    // distance is taken.
    std::optional<std::string> closest;
    int best = INT_MAX;
    for (const auto& directory : theme.directories) {
        if (directory.scale != 1)
            continue;
        int away = distance(directory);
        // On a tie the earlier folder stays: for 64, a Fixed 48 listed before a Fixed 80 is kept,
        // both being 16 away. It also saves the disk checks for folders that cannot win.
        if (away >= best)
            continue;
        for (const auto& base : m_baseFolders) {
            for (const char* extension : extensions) {
                auto path = base + "/" + theme.name + "/" + directory.name + "/" + icon + extension;
                // Once a file is found, best equals away, so later bases and extensions of the
                // same folder cannot replace it.
                if (isFile(path) && away < best) {
                    closest = path;
                    best = away;
                }
            }
        }
    }
    return closest;
}

std::optional<std::string> IconTheme::lookup(const std::string& icon, int size) const
{
    if (icon.empty())
        return std::nullopt;
    // An absolute path stands for itself: theme and size play no part, and it needs a known
    // extension and an existing file.
    if (icon.front() == '/') {
        if ((icon.ends_with(".png") || icon.ends_with(".svg")) && isFile(icon))
            return icon;
        return std::nullopt;
    }
    // A name is a file name in a theme folder, never a path.
    if (icon.find('/') != std::string::npos || icon == "." || icon == "..")
        return std::nullopt;
    // The theme, what it inherits (breadth first, each once), then hicolor.
    std::vector<std::string> order { m_theme };
    std::set<std::string> seen { m_theme };
    constexpr std::size_t maximumThemes = 16;
    // The list grows while it is walked, hence the index. If A inherits B and C, and B inherits D,
    // the order is A, B, C, D. The set of seen names stops themes that inherit each other in a
    // circle.
    for (std::size_t index = 0; index < order.size() && order.size() < maximumThemes; ++index) {
        if (const auto* found = theme(order[index])) {
            for (const auto& parent : found->inherits) {
                // A parent's name becomes part of a path too, so one with a slash is ignored.
                if (parent.find('/') == std::string::npos && seen.insert(parent).second)
                    order.push_back(parent);
            }
        }
    }
    // Last, unless a theme has already named it; then it keeps that earlier place.
    if (seen.insert("hicolor").second)
        order.push_back("hicolor");
    for (const auto& name : order) {
        if (const auto* found = theme(name)) {
            // The theme counts more than the size: a distant size in an earlier theme is taken
            // before an exact one in a later theme.
            if (auto path = lookupIn(*found, icon, size))
                return path;
        }
    }
    // These folders have no index, so the size is not considered.
    for (const auto& folder : m_pixmapFolders) {
        for (const char* extension : extensions) {
            auto path = folder + "/" + icon + extension;
            if (isFile(path))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace desktop::x11
