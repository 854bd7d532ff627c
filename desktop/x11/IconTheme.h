#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop::x11 {

// Finds an icon file by name the way icon themes are searched: the theme, the themes it
// inherits, hicolor, then the unthemed pixmaps folder; in each theme the folder whose size
// matches, else the closest one. Files are PNG or SVG (XPM is not drawn here).
class IconTheme {
public:
    // $XDG_DATA_HOME/icons (else ~/.local/share/icons), ~/.icons, then $XDG_DATA_DIRS' icons
    // folders (else /usr/local/share/icons, /usr/share/icons).
    static std::vector<std::string> baseFolders();
    // The person's theme: gtk-icon-theme-name of $XDG_CONFIG_HOME/gtk-3.0/settings.ini (else
    // ~/.config/...), else hicolor.
    static std::string configuredTheme();

    IconTheme(std::vector<std::string> baseFolders, std::vector<std::string> pixmapFolders, std::string theme);

    // An absolute `icon` is that file when it is a PNG or SVG file that exists.
    std::optional<std::string> lookup(const std::string& icon, int size) const;

private:
    struct Directory {
        std::string name;
        int size { 0 };
        int scale { 1 };
        int minimum { 0 };
        int maximum { 0 };
        int threshold { 2 };
        std::string type { "Threshold" };
    };
    struct Theme {
        std::string name;
        std::vector<Directory> directories;
        std::vector<std::string> inherits;
    };

    const Theme* theme(const std::string& name) const;
    std::optional<std::string> lookupIn(const Theme& theme, const std::string& icon, int size) const;

    std::vector<std::string> m_baseFolders;
    std::vector<std::string> m_pixmapFolders;
    std::string m_theme;
    mutable std::map<std::string, std::optional<Theme>> m_themes;
};

} // namespace desktop::x11
