/*
 * Finds bundles on disk and answers lookups for their Info.plist values, resources, localized
 * strings and executables. bundleWithPath tidies a path and passes it to makeBundle, which reads
 * Info.plist; mainBundle goes the same way for the running program and keeps the result in
 * process-wide state behind a mutex. Resource and string lookups walk the folders given by
 * localizationOrder, which starts from preferredLocalization. Names from callers must pass
 * isPlainName or isContainedPath before they are joined to a path.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringsFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// Parsed string tables by (language folder, table name). A table that is missing or damaged
// is remembered as empty so it is not read again.
struct Bundle::Tables {
    // Held by localizedStringForKey for its whole search, file reading included, so two threads
    // cannot parse the same table twice.
    std::mutex mutex;
    // The folder is "" for a table directly in Resources, otherwise for example "en.lproj".
    // Entries are not dropped, so a strings file edited later goes unnoticed by this bundle.
    std::map<std::pair<std::string, std::string>, StringsTable> loaded;
};

namespace {

std::mutex& mainBundleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Both fields are guarded by mainBundleMutex. A null bundle means the next mainBundle call works
// it out; an empty overridePath leaves the choice to the executable's location.
struct MainBundleState {
    std::shared_ptr<Bundle> bundle;
    std::string overridePath;
};

MainBundleState& mainBundleState()
{
    static MainBundleState state;
    return state;
}

// Works on the text of the path, so symbolic links stay unresolved: "/a/./b/../c/" becomes "/a/c".
// The size check below keeps "/" from being stripped to nothing.
std::string normalised(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

// A single path component that stays where it is put.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A relative path below its folder: no empty, "." or ".." components.
bool isContainedPath(const std::string& path)
{
    if (path.empty() || path.starts_with('/'))
        return false;
    std::size_t start = 0;
    // `<=` gives a trailing slash one more round: for "a/" the last start is 2, the component is
    // empty, and the path is refused.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (!isPlainName(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// Reads the kernel's link to the running program; an empty result means it is unknown, and
// mainBundle then goes on without it.
std::string runningExecutable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The localizations looked in, most wanted first, without repeats.
std::vector<std::string> localizationOrder()
{
    std::vector<std::string> order;
    auto add = [&](const std::string& language) {
        if (std::find(order.begin(), order.end(), language) == order.end())
            order.push_back(language);
    };
    // "pt-BR" gives pt-BR, pt, en, Base; "en" gives just en, Base.
    std::string preferred = Bundle::preferredLocalization();
    add(preferred);
    if (auto cut = preferred.find_first_of("-_"); cut != std::string::npos)
        add(preferred.substr(0, cut));
    add("en");
    add("Base");
    return order;
}

} // namespace

Bundle::Bundle(std::string path, PlistDictionary info)
    : m_path(std::move(path))
    , m_info(std::move(info))
    , m_tables(std::make_shared<Tables>())
{
    auto contents = m_path + "/Contents";
    // A bundle without a Contents folder is flat: its root serves as the contents path. The choice
    // is made once, and pathForAuxiliaryExecutable later compares the two paths to tell the
    // layouts apart.
    m_contentsPath = FileManager::defaultManager().directoryExistsAtPath(contents) ? contents : m_path;
}

// A missing, unreadable or non-dictionary Info.plist still yields a bundle, with an empty
// dictionary.
std::shared_ptr<Bundle> Bundle::makeBundle(const std::string& path)
{
    PlistDictionary info;
    auto contents = path + "/Contents";
    auto infoPath = (FileManager::defaultManager().directoryExistsAtPath(contents) ? contents : path) + "/Info.plist";
    if (FileManager::defaultManager().fileExistsAtPath(infoPath)) {
        if (auto read = readPropertyListFile(infoPath); read && read->isDictionary())
            info = std::move(*read->dictionary());
    }
    return std::shared_ptr<Bundle>(new Bundle(path, std::move(info)));
}

// Each successful call makes a new object with its own string tables; null means the path is empty
// or not a directory.
std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    auto location = normalised(path);
    if (!FileManager::defaultManager().directoryExistsAtPath(location))
        return nullptr;
    return makeBundle(location);
}

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    std::lock_guard lock(mainBundleMutex());
    auto& state = mainBundleState();
    if (state.bundle)
        return state.bundle;

    std::string executable = runningExecutable();
    // The override wins, then the folder derived from the executable, then the current directory.
    std::string location = state.overridePath;
    if (location.empty() && !executable.empty())
        location = bundlePathForExecutable(executable);
    if (location.empty())
        location = fs::current_path().string();

    auto bundle = bundleWithPath(location);
    // Callers get a bundle even when the location is not a directory; it has an empty dictionary.
    if (!bundle)
        bundle = std::shared_ptr<Bundle>(new Bundle(normalised(location), {}));
    // Under an override the running program need not belong to the bundle, so it is not recorded
    // as the fallback for executablePath.
    if (state.overridePath.empty() && !executable.empty())
        bundle->m_runningExecutable = executable;
    state.bundle = bundle;
    return bundle;
}

// "/Apps/Foo.app/Contents/MacOS/Foo" gives "/Apps/Foo.app", while "/usr/bin/foo" gives "/usr/bin".
// has_filename refuses "/" as a bundle, so "/Contents/MacOS/foo" gives "/Contents/MacOS".
std::string Bundle::bundlePathForExecutable(const std::string& executable)
{
    fs::path folder = fs::path(executable).lexically_normal().parent_path();
    fs::path contents = folder.parent_path();
    fs::path bundle = contents.parent_path();
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" && bundle.has_filename())
        return bundle.string();
    return folder.string();
}

void Bundle::setMainBundlePath(const std::string& path)
{
    std::lock_guard lock(mainBundleMutex());
    auto& state = mainBundleState();
    state.overridePath = path;
    // Makes the next mainBundle call start over; bundles already handed out live on through their
    // shared pointers. An empty path restores the choice by executable.
    state.bundle.reset();
}

const std::string& Bundle::bundlePath() const
{
    return m_path;
}

std::optional<std::string> Bundle::bundleIdentifier() const
{
    auto* value = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!value || !value->string() || value->string()->empty())
        return std::nullopt;
    return *value->string();
}

const PlistDictionary& Bundle::infoDictionary() const
{
    return m_info;
}

// The pointer leads into m_info, so it must not outlive the bundle.
const PlistValue* Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto it = m_info.find(key);
    return it == m_info.end() ? nullptr : &it->second;
}

std::string Bundle::resourcesPath() const
{
    return m_contentsPath + "/Resources";
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension) const
{
    std::string file = name;
    // The dot is optional: "png" and ".png" both turn "icon" into "icon.png".
    if (!extension.empty())
        file += extension.starts_with('.') ? extension : "." + extension;
    if (!isContainedPath(file))
        return std::nullopt;

    auto resources = resourcesPath();
    // The unlocalized file comes first and hides any copy in a language folder, the reverse of the
    // order for strings.
    std::vector<std::string> candidates { resources + "/" + file };
    for (const auto& language : localizationOrder())
        candidates.push_back(resources + "/" + language + ".lproj/" + file);
    for (const auto& candidate : candidates) {
        if (FileManager::defaultManager().fileExistsAtPath(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string Bundle::localizedStringForKey(
    const std::string& key, const std::optional<std::string>& value, const std::optional<std::string>& table) const
{
    std::string tableName = table && !table->empty() ? *table : "Localizable";
    if (isPlainName(tableName)) {
        std::vector<std::string> folders;
        for (const auto& language : localizationOrder())
            folders.push_back(language + ".lproj");
        // Resources itself is searched last, after every language folder.
        folders.push_back("");

        std::lock_guard lock(m_tables->mutex);
        for (const auto& folder : folders) {
            auto cacheKey = std::pair { folder, tableName };
            auto loaded = m_tables->loaded.find(cacheKey);
            if (loaded == m_tables->loaded.end()) {
                auto path = resourcesPath() + "/" + (folder.empty() ? "" : folder + "/") + tableName + ".strings";
                auto parsed = StringsFile::readFile(path);
                loaded = m_tables->loaded.emplace(cacheKey, parsed ? std::move(parsed.value()) : StringsTable {}).first;
            }
            // A key absent from one table falls through to the next folder, so a partial
            // translation is filled in from "en" or "Base".
            if (auto found = loaded->second.find(key); found != loaded->second.end())
                return found->second;
        }
    }
    return value && !value->empty() ? *value : key;
}

std::optional<std::string> Bundle::pathForAuxiliaryExecutable(const std::string& name) const
{
    if (!isPlainName(name))
        return std::nullopt;
    auto folder = m_contentsPath == m_path ? m_path : m_contentsPath + "/MacOS";
    auto path = folder + "/" + name;
    if (!FileManager::defaultManager().isExecutableFileAtPath(path))
        return std::nullopt;
    return path;
}

// The name in Info.plist counts only if it leads to an executable file; otherwise the path
// recorded by mainBundle is returned, if there is one.
std::optional<std::string> Bundle::executablePath() const
{
    if (auto* name = objectForInfoDictionaryKey("CFBundleExecutable"); name && name->string()) {
        if (auto path = pathForAuxiliaryExecutable(*name->string()))
            return path;
    }
    return m_runningExecutable;
}

std::string Bundle::preferredLocalization()
{
    const char* requested = std::getenv("VANTORY_LANGUAGE");
    std::string language = requested ? requested : "";
    bool plain = !language.empty() && language.size() <= 32;
    // The value becomes part of a folder name, so "/" and "." are not accepted: "en_GB" passes,
    // "../x" falls back to "en".
    for (char c : language)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    return plain ? language : "en";
}

} // namespace platform
