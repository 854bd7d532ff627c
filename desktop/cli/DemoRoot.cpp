#include "desktop/cli/DemoRoot.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::array<DemoApplication, 12> applications { {
    { "Mail", "com.example.mail", "mail-unread internet-mail" },
    { "Browser", "com.example.browser", "web-browser" },
    { "Terminal", "com.example.terminal", "utilities-terminal" },
    { "Text Editor", "com.example.texteditor", "accessories-text-editor" },
    { "Calculator", "com.example.calculator", "accessories-calculator" },
    { "Music", "com.example.music", "multimedia-player audio-x-generic" },
    { "Photos", "com.example.photos", "camera-photo image-x-generic" },
    { "Files", "com.example.files", "system-file-manager folder" },
    { "Settings", "com.example.settings", "preferences-system" },
    { "Help", "com.example.help", "help-browser" },
    { "Calendar", "com.example.calendar", "x-office-calendar office-calendar" },
    { "Contacts", "com.example.contacts", "x-office-address-book contact-new" },
} };

std::string escaped(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else if (c == '>')
            result += "&gt;";
        else
            result.push_back(c);
    }
    return result;
}

std::string infoPlist(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        text << "\t<key>" << escaped(key) << "</key>\n";
        if (value == "true" || value == "false")
            text << "\t<" << value << "/>\n";
        else
            text << "\t<string>" << escaped(value) << "</string>\n";
    }
    text << "</dict>\n</plist>\n";
    return text.str();
}

base::Result<void> write(const fs::path& path, const std::string& contents)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file)
        return base::Error::make("cannot write " + path.string());
    return {};
}

// The largest PNG of the first of these names in the installed icon themes.
std::optional<fs::path> themeIcon(const std::string& names)
{
    std::istringstream words(names);
    std::string name;
    while (words >> name) {
        std::optional<fs::path> best;
        int bestSize = 0;
        for (const char* theme : { "/usr/share/icons/Adwaita", "/usr/share/icons/hicolor" }) {
            std::error_code error;
            for (const auto& size : fs::directory_iterator(theme, error)) {
                for (const char* kind : { "legacy", "apps" }) {
                    auto candidate = size.path() / kind / (name + ".png");
                    int pixels = std::atoi(size.path().filename().c_str());
                    if (fs::is_regular_file(candidate, error) && pixels > bestSize) {
                        best = candidate;
                        bestSize = pixels;
                    }
                }
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

base::Result<void> makeApplication(const fs::path& bundle, const std::string& name, const std::string& identifier,
    std::vector<std::pair<std::string, std::string>> extra, const std::string& iconNames)
{
    std::vector<std::pair<std::string, std::string>> entries {
        { "CFBundleIdentifier", identifier }, { "CFBundleName", name }, { "CFBundleExecutable", name },
        { "CFBundlePackageType", "APPL" }, { "CFBundleShortVersionString", "1.0" },
    };
    if (auto icon = themeIcon(iconNames)) {
        std::error_code error;
        fs::create_directories(bundle / "Contents/Resources", error);
        fs::copy_file(*icon, bundle / "Contents/Resources/AppIcon.png", fs::copy_options::overwrite_existing, error);
        if (!error)
            entries.push_back({ "CFBundleIconFile", "AppIcon.png" });
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    TRY(write(bundle / "Contents/Info.plist", infoPlist(entries)));
    // Not a program: the desktop runs its simulated application in its place.
    return write(bundle / "Contents/MacOS" / name, "simulated application\n");
}

}

const DemoApplication* demoApplications(std::size_t& count)
{
    count = applications.size();
    return applications.data();
}

base::Result<void> makeDemoRoot(const std::string& root, const std::string& vantoryBundle)
{
    fs::path base(root);
    for (const auto& application : applications)
        TRY(makeApplication(base / "Applications" / (std::string(application.name) + ".app"), application.name, application.bundleIdentifier, {}, application.iconNames));
    TRY(makeApplication(base / "System/Library/CoreServices/ControlStrip.app", "ControlStrip", "com.apple.controlstrip", { { "LSBackgroundOnly", "true" } }, ""));
    std::error_code error;
    fs::create_directories(base / "Users/user/Library/Preferences", error);
    if (!vantoryBundle.empty() && fs::exists(vantoryBundle, error)) {
        // A copy, not a link: an application runs from where it is, and Vantory checks that it
        // runs from the Applications folder.
        fs::copy(fs::absolute(vantoryBundle), base / "Applications/Vantory.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error)
            return base::Error::make("cannot link Vantory.app into " + root + ": " + error.message());
    }
    return {};
}

} // namespace desktop
