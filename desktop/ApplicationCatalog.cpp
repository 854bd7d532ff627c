/*
 * Finds application bundles in a few folders under a root, turns their Info.plist files into
 * records, and looks up applications by identifier and icons by path. An inotify index keeps the
 * records between calls: a query over the whole catalog first drains the queued notices, rereads
 * what they marked, and then uses a list rebuilt only after a change. If the index cannot follow
 * the disk it is dropped for good, and such queries read the folders afresh. No thread runs here,
 * so changes are noticed only when somebody asks.
 */
#include "desktop/ApplicationCatalog.h"

#include "desktop/InotifyEvents.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// Joined to the root, hence no leading slash. The order counts: when two bundles share an
// identifier, the one in the earlier folder is found.
const char* const applicationFolders[] = { "Applications", "System/Applications", "System/Library/CoreServices" };

// An empty string counts as missing, so that the fallbacks chained on the result with value_or
// still apply.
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
    if (const auto* text = found->second.string())
        return *text == "YES" || *text == "1" || *text == "true";
    return false;
}

// A file that Info.plist names lies in its bundle's folder: a name that is absolute or climbs
// out ("..") names nothing.
std::optional<std::string> fileName(std::optional<std::string> name)
{
    if (!name)
        return std::nullopt;
    fs::path path(*name);
    if (path.is_absolute())
        return std::nullopt;
    // Compared part by part: "a/../b" is refused, while "icon..png" is a single ordinary part and
    // passes.
    for (const auto& part : path) {
        if (part == "..")
            return std::nullopt;
    }
    return name;
}

bool isDirectory(const std::string& path)
{
    // With an error code the test answers false for a path that is missing or cannot be examined,
    // where the other overload could throw.
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The ".app" entries of a folder, sorted: directory order is the file system's, and sorting
// keeps look-ups deterministic.
std::vector<std::string> bundlePaths(const std::string& folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    // A folder that is missing or unreadable sets the error at once and gives an empty list; an
    // error midway ends the walk and keeps the paths found so far.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".app")
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

ApplicationCatalog::ApplicationCatalog(std::string root)
    : m_root(std::move(root)) { }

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
    // CFBundleDisplayName wins over CFBundleName, and the bundle's own file name is the last
    // resort, so the name is filled in even when the plist has neither.
    record.localizedName = stringValue(*info, "CFBundleDisplayName")
                               .value_or(stringValue(*info, "CFBundleName").value_or(displayName(bundlePath)));
    auto executable = fileName(stringValue(*info, "CFBundleExecutable")).value_or(displayName(bundlePath));
    record.executablePath = bundlePath + "/Contents/MacOS/" + executable;
    // An icon is recorded only if its file exists. "AppIcon" is tried as it stands and then as
    // "AppIcon.icns"; a name that already has an extension gets no second try.
    if (auto icon = fileName(stringValue(*info, "CFBundleIconFile"))) {
        auto resources = bundlePath + "/Contents/Resources/";
        if (isRegularFile(resources + *icon))
            record.iconPath = resources + *icon;
        else if (fs::path(*icon).extension().empty() && isRegularFile(resources + *icon + ".icns"))
            record.iconPath = resources + *icon + ".icns";
    }
    record.version = stringValue(*info, "CFBundleVersion");
    record.shortVersion = stringValue(*info, "CFBundleShortVersionString");
    // The background-only flag is tested first and so wins when both are set; with neither, the
    // record keeps its default policy.
    if (flagValue(*info, "LSBackgroundOnly"))
        record.activationPolicy = protocol::ActivationPolicy::Prohibited;
    else if (flagValue(*info, "LSUIElement"))
        record.activationPolicy = protocol::ActivationPolicy::Accessory;
    return record;
}

std::vector<BundleRecord> ApplicationCatalog::readFolders() const
{
    std::vector<BundleRecord> found;
    for (const char* folder : applicationFolders) {
        for (const auto& path : bundlePaths(m_root + "/" + folder)) {
            // A bundle that cannot be read is left out without failing the others.
            if (auto record = readBundle(path))
                found.push_back(std::move(record.value()));
        }
    }
    return found;
}

// The bundles of the searched folders, each folder and each bundle watched for changes:
// a folder for bundles coming and going, a bundle for its Contents, Contents for its Info.plist
// and Resources, Resources for the icon. A notice marks the bundle (or folder) it concerns, and
// only marked ones are read again.
class ApplicationCatalog::Index {
public:
    explicit Index(const ApplicationCatalog& catalog)
        : m_catalog(catalog)
    {
        // Non-blocking, because notices are drained until the queue is empty, and a blocking read
        // would then hang the query. Close-on-exec keeps the descriptor out of programs started
        // later.
        m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_descriptor < 0) {
            m_broken = true;
            return;
        }
        for (const char* folder : applicationFolders) {
            Folder entry;
            entry.path = m_catalog.m_root + "/" + folder;
            m_folders.push_back(std::move(entry));
        }
        rescanAll();
    }

    ~Index()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // False when the index can no longer follow the disk; the caller then reads afresh.
    bool refresh()
    {
        if (m_broken)
            return false;
        // Notices come first because they decide what is read below. Folder scans precede the
        // marked bundles; a mark for a bundle that has since gone just removes its entry.
        takeNotices();
        for (std::size_t folder = 0; folder < m_folders.size(); ++folder) {
            auto& entry = m_folders[folder];
            // An unwatched folder can send no notice of its own appearance, so it is looked for on
            // each refresh.
            if (entry.watch < 0 && isDirectory(entry.path))
                entry.needsScan = true;
            if (entry.needsScan)
                scanFolder(folder);
        }
        // Marks form a set, so ten notices about one bundle cost one read.
        auto marked = std::exchange(m_marked, {});
        for (const auto& [folder, name] : marked)
            readBundle(folder, name);
        return !m_broken;
    }

    const std::vector<BundleRecord>& applications()
    {
        if (m_listDirty) {
            m_list.clear();
            m_byIdentifier.clear();
            for (const auto& folder : m_folders) {
                for (const auto& [name, bundle] : folder.bundles) {
                    if (bundle.record)
                        m_list.push_back(*bundle.record);
                }
            }
            // Walked backwards so that the first of several equal identifiers is written last and
            // stays. With the same identifier at 0 and 2, the map gets 2, then 0, which agrees
            // with the front-to-back search used without an index.
            for (std::size_t index = m_list.size(); index-- > 0;) {
                if (m_list[index].bundleIdentifier)
                    m_byIdentifier[*m_list[index].bundleIdentifier] = index;
            }
            m_listDirty = false;
        }
        return m_list;
    }

    // Counts the reads of the disk: every bundle or folder read again moves it.
    std::uint64_t changes() const { return m_changes; }

    std::optional<BundleRecord> withBundleIdentifier(const std::string& bundleIdentifier)
    {
        applications();
        auto found = m_byIdentifier.find(bundleIdentifier);
        if (found == m_byIdentifier.end())
            return std::nullopt;
        return m_list[found->second];
    }

private:
    static constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    // Bundles also report writes, since an Info.plist edited in place changes the record without
    // any entry coming or going.
    static constexpr std::uint32_t bundleEvents = folderEvents | IN_CLOSE_WRITE | IN_MODIFY;

    struct Bundle {
        // Empty when the bundle could not be read. The entry and its watches stay, so that a later
        // repair is noticed.
        std::optional<BundleRecord> record;
        std::vector<int> watches;
    };
    struct Folder {
        std::string path;
        int watch { -1 };
        bool needsScan { true };
        // By file name; a map keeps them in path order.
        std::map<std::string, Bundle> bundles;
    };
    // What a watch belongs to: a folder (no name) or one bundle in it.
    struct Owner {
        std::size_t folder;
        std::string name;
    };

    void takeNotices()
    {
        char buffer[64 * 1024];
        while (true) {
            auto count = ::read(m_descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // An empty queue ends the loop here: the non-blocking read fails with EAGAIN.
            if (count <= 0)
                return;
            for (const auto& event : inotifyEvents({ buffer, static_cast<std::size_t>(count) }))
                notice(event);
        }
    }

    void notice(const InotifyEvent& event)
    {
        // Tested before the owner look-up, as an overflow belongs to no watch. Which notices were
        // lost is unknown, so every folder is scanned again.
        if (event.mask & IN_Q_OVERFLOW) {
            for (auto& folder : m_folders)
                folder.needsScan = true;
            return;
        }
        auto owner = m_owners.find(event.watch);
        if (owner == m_owners.end())
            return;
        // A copy, not a reference: the entry may be erased on the next line while the folder and
        // name are still needed.
        auto [folder, name] = owner->second;
        if (event.mask & IN_IGNORED)
            m_owners.erase(owner);
        if (!name.empty()) {
            m_marked.insert({ folder, name });
            return;
        }
        // The watch follows the directory itself, not its path. Once that is removed or moved
        // away, the scan has to watch whatever now stands at the path.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            m_folders[folder].needsScan = true;
            return;
        }
        std::string child(event.name);
        if (fs::path(child).extension() == ".app")
            m_marked.insert({ folder, child });
    }

    void rescanAll()
    {
        for (std::size_t folder = 0; folder < m_folders.size(); ++folder)
            scanFolder(folder);
    }

    int watch(const std::string& path, const Owner& owner)
    {
        int descriptor = ::inotify_add_watch(m_descriptor, path.c_str(), owner.name.empty() ? folderEvents : bundleEvents);
        if (descriptor < 0) {
            // A folder that is not there (yet) is looked for at every refresh; anything else
            // (no watch left) leaves the disk unfollowed.
            if (errno != ENOENT && errno != ENOTDIR)
                m_broken = true;
            return -1;
        }
        // The same folder reached under two names (a link) cannot be told apart here.
        if (auto known = m_owners.find(descriptor); known != m_owners.end() && (known->second.folder != owner.folder || known->second.name != owner.name))
            m_broken = true;
        m_owners[descriptor] = owner;
        return descriptor;
    }

    // The owner is forgotten as well as the watch, because removal makes the kernel queue an
    // IN_IGNORED notice. If that still found an owner, it would mark the bundle again, and each
    // read would cause another at the next refresh.
    void unwatch(int descriptor)
    {
        if (descriptor < 0)
            return;
        m_owners.erase(descriptor);
        ::inotify_rm_watch(m_descriptor, descriptor);
    }

    void scanFolder(std::size_t index)
    {
        auto& folder = m_folders[index];
        folder.needsScan = false;
        // The old watches are given up before the bundles are cleared, since their descriptors are
        // kept nowhere else but in the owner map.
        unwatch(folder.watch);
        for (auto& [name, bundle] : folder.bundles) {
            for (int descriptor : bundle.watches)
                unwatch(descriptor);
        }
        folder.bundles.clear();
        m_listDirty = true;
        ++m_changes;
        // Watched before it is listed, so that nothing added meanwhile is missed.
        folder.watch = watch(folder.path, Owner { index, {} });
        if (folder.watch < 0)
            return;
        for (const auto& path : bundlePaths(folder.path))
            readBundle(index, fs::path(path).filename().string());
    }

    void readBundle(std::size_t index, const std::string& name)
    {
        auto& folder = m_folders[index];
        m_listDirty = true;
        ++m_changes;
        auto path = folder.path + "/" + name;
        // Creates the entry when the name is new, so one path serves bundles that were added,
        // changed or removed.
        auto& bundle = folder.bundles[name];
        for (int descriptor : bundle.watches)
            unwatch(descriptor);
        bundle.watches.clear();
        if (!isDirectory(path)) {
            folder.bundles.erase(name);
            return;
        }
        // Watched before it is read, so that a change made meanwhile is read again.
        Owner owner { index, name };
        // A missing Contents or Resources is no failure. Its creation is reported by the watch on
        // its parent, which marks the bundle, and the new read then adds the missing watch.
        for (const auto& watched : { path, path + "/Contents", path + "/Contents/Resources" }) {
            if (int descriptor = watch(watched, owner); descriptor >= 0)
                bundle.watches.push_back(descriptor);
        }
        auto record = m_catalog.readBundle(path);
        bundle.record = record ? std::optional<BundleRecord>(record.releaseValue()) : std::nullopt;
    }

    const ApplicationCatalog& m_catalog;
    int m_descriptor { -1 };
    // Never cleared once set; the next refresh fails and the catalog discards the index.
    bool m_broken { false };
    std::vector<Folder> m_folders;
    // Must match the live watches: notices whose descriptor is not here are ignored.
    std::map<int, Owner> m_owners;
    std::set<std::pair<std::size_t, std::string>> m_marked;
    bool m_listDirty { true };
    std::uint64_t m_changes { 0 };
    std::vector<BundleRecord> m_list;
    std::map<std::string, std::size_t> m_byIdentifier;
};

// Defined here, where Index is a complete type, because destroying the catalog destroys the index
// it owns.
ApplicationCatalog::~ApplicationCatalog() = default;

bool ApplicationCatalog::refreshIndex() const
{
    // The index is built at most once. After a failure the flag stays set and the pointer empty,
    // so later calls go straight to the fallback.
    if (!m_indexTried) {
        m_indexTried = true;
        m_index = std::make_unique<Index>(*this);
    }
    if (m_index && m_index->refresh())
        return true;
    m_index.reset();
    return false;
}

std::optional<std::uint64_t> ApplicationCatalog::changeCount() const
{
    if (!refreshIndex())
        return std::nullopt;
    return m_index->changes();
}

// The reference is into storage that a later query may rebuild or discard, so copy whatever must
// outlive the next call.
const std::vector<BundleRecord>& ApplicationCatalog::applications() const
{
    if (refreshIndex())
        return m_index->applications();
    m_unindexed = readFolders();
    return m_unindexed;
}

std::optional<BundleRecord> ApplicationCatalog::applicationWithBundleIdentifier(const std::string& bundleIdentifier) const
{
    const auto& records = applications();
    // Must follow the call above, which refreshes the index and may drop it. Testing the pointer
    // earlier could pick an index that is about to go.
    if (m_index)
        return m_index->withBundleIdentifier(bundleIdentifier);
    for (const auto& record : records) {
        if (record.bundleIdentifier == bundleIdentifier)
            return record;
    }
    return std::nullopt;
}

std::string ApplicationCatalog::displayName(const std::string& path)
{
    // A trailing slash leaves the last component empty, so "/Applications/Notes.app/" goes through
    // its parent path and still gives "Notes".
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
    // Decided by the extension alone, so a missing or damaged ".app" gets the generic application
    // icon rather than the document one. The bundle is read directly, which also serves those
    // outside the searched folders.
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
