/*
 * Builds the folder tree of a demo system: application bundles with icons, a background bundle,
 * preferences and, on request, a copied Vantory.app. makeDemoRoot drives it in two passes. The
 * first writes the bundles and starts one external renderer per icon found in the theme; the
 * second waits for those processes in turn and draws a plain tile where rendering did not work.
 * The bundles must come first, because making one wipes its folder and the renderers write inside
 * it. Errors that matter come back as results with a message, while those of creating or clearing
 * folders are left to show in the writes that follow.
 */
#include "desktop/cli/DemoRoot.h"

#include "base/ExecArguments.h"
#include "platform/appkit/StbImageWrite.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/updates/SoftwareUpdater.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawnp, so the renderer runs with this process's environment.
extern char** environ;

namespace desktop {

namespace fs = std::filesystem;

namespace {

struct DemoApplication {
    const char* key;
    const char* name;
    // The icon's name in the theme's apps folder.
    const char* icon;
};

// The size is written out, so it changes with the rows: a size above the number of rows would
// leave null pointers at the end, from which makeDemoRoot would build strings.
constexpr std::array<DemoApplication, 12> applications { {
    { "editor", "Editor", "accessories-text-editor" },
    { "browser", "Browser", "internet-web-browser" },
    { "notes", "Notes", "org.gnome.Notes" },
    { "terminal", "Terminal", "utilities-terminal" },
    { "mail", "Mail", "internet-mail" },
    { "music", "Music", "multimedia-audio-player" },
    { "photos", "Photos", "org.gnome.Photos" },
    { "calendar", "Calendar", "org.gnome.Calendar" },
    { "calculator", "Calculator", "accessories-calculator" },
    { "maps", "Maps", "org.gnome.Maps" },
    { "chat", "Chat", "internet-chat" },
    { "files", "Files", "system-file-manager" },
} };

constexpr const char* iconTheme = "/usr/share/icons/Papirus/64x64/apps";
// Used for the renderer's output and the plain tile alike, so an icon has the same pixel size
// whichever of them drew it.
constexpr int iconSize = 256;

// Works one character at a time on the input, so the ampersand of an inserted entity is not
// escaped again: "a<b" becomes "a&lt;b". Quotes stay as they are, which is enough for element text
// but not for an attribute.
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

// Keeps the entries in the order given and does not look for repeated keys, so callers must pass
// each key once.
std::string infoPlist(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        text << "\t<key>" << escaped(key) << "</key>\n";
        // The strings "true" and "false" turn into boolean elements; makeDemoRoot relies on this
        // for LSBackgroundOnly. A string entry can therefore not hold exactly one of these words.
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
    // Its error is not read: without the folder the file cannot be opened, the stream is then in a
    // failed state, and the test below reports it.
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file)
        return base::Error::make("cannot write " + path.string());
    return {};
}

base::Result<void> makeBundle(const fs::path& bundle, const std::string& name, const std::string& identifier,
    const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::error_code error;
    // Clears what an earlier run left, so a file that is no longer part of the bundle does not
    // linger.
    fs::remove_all(bundle, error);
    // CFBundleExecutable and the file written under Contents/MacOS below both take `name`; they
    // have to agree for the bundle to point at a file that exists.
    std::vector<std::pair<std::string, std::string>> entries {
        { "CFBundleIdentifier", identifier },
        { "CFBundleName", name },
        { "CFBundleExecutable", name },
        { "CFBundlePackageType", "APPL" },
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    TRY(write(bundle / "Contents/Info.plist", infoPlist(entries)));
    // Not a program: the desktop runs its simulated application in its place.
    return write(bundle / "Contents/MacOS" / name, "simulated application\n");
}

// A rounded square in one colour, taken from the key, for a machine without the theme or its
// renderer.
bool writePlainIcon(const fs::path& target, const std::string& key)
{
    // A 32-bit FNV-1a hash of the key, with unsigned arithmetic that wraps on overflow. The same
    // key gets the same colour on each run, and three of the hash's bytes become red, green and
    // blue.
    std::uint32_t hash = 2166136261u;
    for (char c : key)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::uint8_t colour[3] = { static_cast<std::uint8_t>(hash >> 16), static_cast<std::uint8_t>(hash >> 8), static_cast<std::uint8_t>(hash) };
    constexpr int radius = iconSize / 5;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(iconSize) * iconSize * 4);
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            // dx and dy are the distances beyond the inner square, zero within it. With radius 51,
            // pixel (15, 15) has 36 for both, and 2592 is within 51 squared, 2601, so it is
            // opaque; (14, 14) gives 2738 and is transparent. On a straight edge, as at (0, 128),
            // the sum is exactly 2601 and the pixel stays opaque.
            int dx = std::max({ radius - x, x - (iconSize - 1 - radius), 0 });
            int dy = std::max({ radius - y, y - (iconSize - 1 - radius), 0 });
            auto* pixel = &pixels[(static_cast<std::size_t>(y) * iconSize + static_cast<std::size_t>(x)) * 4];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = dx * dx + dy * dy <= radius * radius ? 255 : 0;
        }
    }
    return stbi_write_png(target.c_str(), iconSize, iconSize, 4, pixels.data(), iconSize * 4) != 0;
}

// Starts the theme's renderer on one icon, without a shell; none when it cannot start.
std::optional<pid_t> startRendering(const fs::path& svg, const fs::path& target)
{
    auto size = std::to_string(iconSize);
    std::vector<std::string> words { "rsvg-convert", "-w", size, "-h", size, svg.string(), "-o", target.string() };
    auto arguments = base::execArguments(words);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number, not -1, on failure. A pid that is
    // returned has to be passed to finished() later, which collects the process.
    if (::posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, arguments.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

// Blocks until the process has ended. True means a normal exit with status 0; a renderer killed by
// a signal, or one that reports an error, counts as failed and gets the plain tile.
bool finished(pid_t pid)
{
    int status = 0;
    // A signal arriving during the wait is no result, so the wait is taken up again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a person who has used Vantory for a while has in its preferences: the switcher's
// shortcut recorded in the settings window, and an update check an hour ago. Only what is
// missing is written, so a shortcut recorded or cleared in the demo stays as it was left.
base::Result<void> recordDemoPreferences(const fs::path& preferences)
{
    auto file = platform::PreferencesFile::atPath((preferences / (std::string(vantoryDomain) + ".plist")).string());
    // Stays in scope until the function returns, so reading, changing and saving all happen while
    // it is held.
    auto lock = file.lock();
    if (!lock)
        return base::Error::make("cannot lock " + file.path() + ": " + lock.error().message);
    auto values = file.load();
    if (!values)
        return base::Error::make("cannot read " + file.path() + ": " + values.error().message);
    bool changed = false;
    // The test is for the key, not for its value, so an entry that is present in whatever form is
    // left alone.
    if (!values->contains("Shortcut")) {
        platform::Shortcut shortcut(demoShortcut.keyCode, demoShortcut.modifierFlags);
        auto archive = platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true);
        if (!archive)
            return base::Error::make("cannot archive the demo's shortcut: " + archive.error().message);
        (*values)["Shortcut"] = platform::PlistValue(std::move(*archive));
        changed = true;
    }
    if (!values->contains(platform::SoftwareUpdater::lastCheckTimeKey)) {
        // Seconds since the Unix epoch as a fraction; 3600 less is one hour ago.
        auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        (*values)[platform::SoftwareUpdater::lastCheckTimeKey] = platform::PlistValue(platform::Date::fromUnixTime(now - 3600));
        changed = true;
    }
    // When both keys were there the file is not written at all.
    return changed ? file.save(*values) : base::Result<void> {};
}

} // namespace

base::Result<void> makeDemoRoot(const std::string& root, const std::string& vantoryBundle)
{
    fs::path base(root);
    // Every icon is drawn at once, each by its own renderer, then waited for.
    std::vector<std::pair<std::optional<pid_t>, std::size_t>> rendering;
    // Carries the index along with the optional pid, so the second loop can find the application
    // and its target path again. An empty pid means that no renderer was started.
    for (std::size_t index = 0; index < applications.size(); ++index) {
        const auto& application = applications[index];
        std::string key = application.key;
        auto bundle = base / "Applications" / (std::string(application.name) + ".app");
        TRY(makeBundle(bundle, application.name, "com.example.demo." + key, { { "CFBundleIconFile", key + ".png" } }));
        std::error_code error;
        // The renderer is given a path in this folder, so the folder has to exist before it
        // starts.
        fs::create_directories(bundle / "Contents/Resources", error);
        auto svg = fs::path(iconTheme) / (std::string(application.icon) + ".svg");
        rendering.emplace_back(fs::is_regular_file(svg, error) ? startRendering(svg, bundle / "Contents/Resources" / (key + ".png")) : std::nullopt, index);
    }
    for (const auto& [pid, index] : rendering) {
        const auto& application = applications[index];
        auto target = base / "Applications" / (std::string(application.name) + ".app") / "Contents/Resources" / (std::string(application.key) + ".png");
        // The order of the tests matters: an icon that rendered well ends the condition early and
        // is not overwritten. The plain tile is drawn when there was no renderer or it failed, and
        // an error is returned when even that cannot be written.
        if ((!pid || !finished(*pid)) && !writePlainIcon(target, application.key))
            return base::Error::make("cannot write " + target.string());
    }
    TRY(makeBundle(base / "System/Library/CoreServices/ControlStrip.app", "ControlStrip", "com.apple.controlstrip", { { "LSBackgroundOnly", "true" } }));
    std::error_code error;
    fs::create_directories(base / "Users/user/Library/Preferences", error);
    TRY(recordDemoPreferences(base / "Users/user/Library/Preferences"));
    // An empty path or one where nothing exists skips the copy without an error. `start` passes a
    // place beside its own program that may hold no bundle, whereas `demo-root` checks a given
    // path before it calls.
    if (!vantoryBundle.empty() && fs::exists(vantoryBundle, error)) {
        // A copy, not a link: an application runs from where it is, and Vantory checks that it
        // runs from the Applications folder.
        auto copy = base / "Applications/Vantory.app";
        // Removed first, since a recursive copy merges into an existing folder and would leave old
        // files among the new ones. Symbolic links inside the bundle are copied as links.
        fs::remove_all(copy, error);
        fs::copy(fs::absolute(vantoryBundle), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error)
            return base::Error::make("cannot copy Vantory.app into " + root + ": " + error.message());
    }
    return {};
}

} // namespace desktop
