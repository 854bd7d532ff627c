/*
 * Turns bundle folders under one root into BundleRecords and chooses icon files for paths. The
 * listing, the identifier lookup and the icon lookup all rest on readBundle, which reports a bad
 * bundle as an error that they turn into a skip or a generic icon. Paths handed to readBundle and
 * iconForFile go through resolve first, so they stay inside the root.
 */
#include "desktop/ApplicationCatalog.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// The order settles duplicates: when two bundles share an identifier, the lookup returns the one
// in Applications before one in System/Applications.
const char* const applicationFolders[] = { "Applications", "System/Applications", "System/Library/CoreServices" };

// An empty string counts as missing, so an empty CFBundleDisplayName gives way to CFBundleName.
std::optional<std::string> stringValue(const platform::PlistDictionary& info, const char* key)
{
    auto found = info.find(key);
    if (found == info.end())
        return std::nullopt;
    if (const auto* text = found->second.string(); text && !text->empty())
        return *text;
    return std::nullopt;
}

// Info.plist flags appear as booleans, numbers or "YES"/"1" strings.
bool flagValue(const platform::PlistDictionary& info, const char* key)
{
    auto found = info.find(key);
    if (found == info.end())
        return false;
    if (auto flag = found->second.boolean())
        return *flag;
    if (auto number = found->second.number())
        return *number != 0;
    // The match is exact: "YES" is true, "yes" is false.
    if (const auto* text = found->second.string())
        return *text == "YES" || *text == "1" || *text == "true";
    return false;
}

bool isDirectory(const std::string& path)
{
    // The error_code overload makes a path that cannot be examined count as no directory instead
    // of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}

ApplicationCatalog::ApplicationCatalog(std::string root) : m_root(std::move(root)) { }

std::string ApplicationCatalog::resolve(const std::string& path) const
{
    return platform::pathInsideRoot(m_root, path);
}

base::Result<BundleRecord> ApplicationCatalog::readBundle(const std::string& path) const
{
    auto bundlePath = resolve(path);
    if (!isDirectory(bundlePath))
        return base::Error::make("no application at " + bundlePath);
    auto infoPath = bundlePath + "/Contents/Info.plist";
    if (!isRegularFile(infoPath))
        return base::Error::make("not an application (no Info.plist): " + bundlePath);
    auto plist = platform::readPropertyListFile(infoPath);
    if (!plist)
        return base::Error::make("damaged application (" + plist.error().message + "): " + bundlePath);
    const auto* info = plist->dictionary();
    if (!info)
        return base::Error::make("damaged application (Info.plist is not a dictionary): " + bundlePath);

    BundleRecord record;
    record.path = bundlePath;
    record.bundleIdentifier = stringValue(*info, "CFBundleIdentifier");
    record.localizedName = stringValue(*info, "CFBundleDisplayName")
                               .value_or(stringValue(*info, "CFBundleName").value_or(displayName(bundlePath)));
    // Without the key, Foo.app is taken to run Contents/MacOS/Foo. Whether that file exists is not
    // checked here.
    auto executable = stringValue(*info, "CFBundleExecutable").value_or(displayName(bundlePath));
    record.executablePath = bundlePath + "/Contents/MacOS/" + executable;
    if (auto icon = stringValue(*info, "CFBundleIconFile")) {
        auto resources = bundlePath + "/Contents/Resources/";
        // The name is tried as written, then with ".icns" if it has no extension: "AppIcon" can
        // find AppIcon.icns, while "AppIcon.png" has to exist itself. If neither is found,
        // iconPath stays empty.
        if (isRegularFile(resources + *icon))
            record.iconPath = resources + *icon;
        else if (fs::path(*icon).extension().empty() && isRegularFile(resources + *icon + ".icns"))
            record.iconPath = resources + *icon + ".icns";
    }
    record.version = stringValue(*info, "CFBundleVersion");
    record.shortVersion = stringValue(*info, "CFBundleShortVersionString");
    // Tested first, so a bundle with both flags is Prohibited; with neither it keeps the default,
    // Regular.
    if (flagValue(*info, "LSBackgroundOnly"))
        record.activationPolicy = protocol::ActivationPolicy::Prohibited;
    else if (flagValue(*info, "LSUIElement"))
        record.activationPolicy = protocol::ActivationPolicy::Accessory;
    return record;
}

std::vector<BundleRecord> ApplicationCatalog::applications() const
{
    std::vector<BundleRecord> found;
    for (const char* folder : applicationFolders) {
        auto base = m_root + "/" + folder;
        std::error_code error;
        std::vector<std::string> paths;
        // A missing folder sets the error at once and adds nothing; an error midway ends the loop
        // but keeps the paths gathered so far.
        for (auto it = fs::directory_iterator(base, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".app")
                paths.push_back(it->path().string());
        }
        // Directory order is the file system's; sorting keeps lookups deterministic.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            if (auto record = readBundle(path))
                found.push_back(std::move(record.value()));
        }
    }
    return found;
}

std::optional<BundleRecord> ApplicationCatalog::applicationWithBundleIdentifier(const std::string& bundleIdentifier) const
{
    // Every folder is read before the first comparison, so an early match costs as much as a late
    // one. A record without an identifier matches nothing, not even an empty string.
    for (auto& record : applications()) {
        if (record.bundleIdentifier == bundleIdentifier)
            return std::move(record);
    }
    return std::nullopt;
}

std::string ApplicationCatalog::displayName(const std::string& path)
{
    // "/Applications/Foo.app/" has an empty file name because of its last slash, so the parent's
    // name is used. Only the last extension goes: "My.Tool.app" becomes "My.Tool".
    auto name = fs::path(path).filename();
    if (name.empty())
        name = fs::path(path).parent_path().filename();
    return name.stem().string();
}

std::string ApplicationCatalog::coreTypesResource(const std::string& fileName) const
{
    return m_root + "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/" + fileName;
}

std::string ApplicationCatalog::iconForFile(const std::string& path) const
{
    auto resolved = resolve(path);
    // The extension alone decides: a damaged or missing ".app" still gets the application icon,
    // and any other path that does not exist gets the document icon.
    if (fs::path(resolved).extension() == ".app") {
        if (auto record = readBundle(resolved); record && record->iconPath)
            return *record->iconPath;
        return genericApplicationIcon();
    }
    if (isDirectory(resolved))
        return coreTypesResource("GenericFolderIcon.icns");
    return coreTypesResource("GenericDocumentIcon.icns");
}

} // namespace desktop
