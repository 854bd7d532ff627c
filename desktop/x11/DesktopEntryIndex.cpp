/*
 * Builds a map from desktop file id to application entry and keeps it in step with the disk. A
 * full pass walks the folders in order of precedence, and the first readable file of an id claims
 * it, shown or not; a single change erases one id and searches the same folders in the same order.
 * Both go through load, which tells apart no entry, an entry that just claims its id, and one to
 * show. Watching reads nothing at its start, so indexAll has to be called for the first content.
 * After that, inotify events lead to a reindex of one id or, for new folders and lost events, to a
 * full pass.
 */
#include "desktop/x11/DesktopEntryIndex.h"

#include "desktop/InotifyEvents.h"
#include "desktop/x11/Log.h"
#include "desktop/x11/XdgFolders.h"

#include <cstdlib>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace desktop::x11 {

namespace fs = std::filesystem;

namespace {

bool isInstalledProgram(const std::string& program)
{
    // A program with a slash is tested as a path and PATH is not searched. A bare name is joined
    // to the folders of PATH until one gives an executable file.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    for (const auto& folder : XdgFolders::splitSearchPath(path ? path : "")) {
        auto candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> DesktopEntryIndex::applicationFolders()
{
    std::vector<std::string> folders;
    // The order is the precedence: an entry in the person's own folder hides the same id in the
    // system folders. An empty data home is left out, since it would give "/applications".
    if (auto home = XdgFolders::dataHome(); !home.empty())
        folders.push_back(home + "/applications");
    for (const auto& folder : XdgFolders::dataDirs())
        folders.push_back(folder + "/applications");
    return folders;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::string> folders)
    : m_folders(std::move(folders)) { }

DesktopEntryIndex::~DesktopEntryIndex()
{
    // Null unless watch got a descriptor. Closing it also ends the kernel's watches, so they are
    // not removed one by one.
    if (m_inotify)
        m_inotify->close();
}

void DesktopEntryIndex::note(std::string problem)
{
    log(problem);
    constexpr std::size_t kept = 200;
    // At 200 problems the oldest goes before the new one is added, so the list stays bounded.
    if (m_problems.size() == kept)
        m_problems.erase(m_problems.begin());
    m_problems.push_back(std::move(problem));
}

DesktopEntryIndex::Loaded DesktopEntryIndex::load(const std::string& base, const std::string& file)
{
    auto id = DesktopEntry::idFor(base, file);
    // An empty id tells the callers that this file claims nothing, so a broken file leaves its id
    // free for a later folder.
    if (!id)
        return {};
    auto entry = DesktopEntry::read(file, *id);
    if (!entry) {
        note(entry.error().message);
        return {};
    }
    // A readable entry that is not shown still hides the same id in later folders: that is
    // how a person removes an installed application from their menus.
    Loaded loaded { *id, std::nullopt };
    if (entry->type != "Application" || entry->noDisplay || entry->hidden)
        return loaded;
    // Tested when the entry is read: installing the program later does not show the entry until
    // its id is read again.
    if (entry->tryExec && !isInstalledProgram(*entry->tryExec))
        return loaded;
    loaded.shown = std::move(*entry);
    return loaded;
}

void DesktopEntryIndex::scan(const std::string& base, const std::string& folder, int depth, std::size_t& count, std::set<std::string>& seen)
{
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return;
    for (const auto& item : iterator) {
        // The count is shared by the whole recursion under one base and includes folders and files
        // of other kinds. The 20000th item is still read; the 20001st ends the scan with a note.
        if (count >= maximumEntries) {
            note(base + ": more than " + std::to_string(maximumEntries) + " files; the rest are not read");
            return;
        }
        ++count;
        auto path = item.path().string();
        // Linked folders are not entered, so a link to a parent cannot make the recursion loop.
        // The base is depth 0 and folders down to depth 4 are read.
        if (item.is_directory(error) && !item.is_symlink(error)) {
            if (depth < maximumDepth)
                scan(base, path, depth + 1, count, seen);
            continue;
        }
        auto loaded = load(base, path);
        // An earlier folder's entry of the same id wins.
        if (loaded.id.empty() || !seen.insert(loaded.id).second)
            continue;
        if (loaded.shown)
            m_entries.emplace(loaded.id, std::move(*loaded.shown));
    }
}

void DesktopEntryIndex::indexAll()
{
    // This ends the pointers that entry and entryAtPath gave out. The set of seen ids spans all
    // the folders, which gives the first one precedence, while the count starts again for each.
    m_entries.clear();
    std::set<std::string> seen;
    for (const auto& base : m_folders) {
        std::size_t count = 0;
        scan(base, base, 0, count, seen);
    }
}

void DesktopEntryIndex::reindex(const std::string& id)
{
    // Erased first, so an id whose file is gone stays gone, and because emplace below would not
    // replace an old entry.
    m_entries.erase(id);
    // The id's file may be at "a-b.desktop" or "a/b.desktop"; only the folders of this id's
    // prefixes are looked at.
    for (const auto& base : m_folders) {
        std::string relative = id;
        std::vector<std::string> candidates { base + "/" + relative + ".desktop" };
        // One dash at a time becomes a slash: "a-b-c" gives a-b-c.desktop, a/b-c.desktop and
        // a-b/c.desktop.
        for (std::size_t index = 0; index < relative.size(); ++index) {
            if (relative[index] != '-')
                continue;
            std::string nested = relative;
            nested[index] = '/';
            candidates.push_back(base + "/" + nested + ".desktop");
        }
        for (const auto& candidate : candidates) {
            std::error_code error;
            if (!fs::exists(candidate, error))
                continue;
            auto loaded = load(base, candidate);
            // An unreadable file comes back with an empty id and the search goes on, as in a full
            // scan. A readable one ends it even when not shown, so it still hides later folders.
            if (loaded.id != id)
                continue;
            if (loaded.shown)
                m_entries.emplace(id, std::move(*loaded.shown));
            return;
        }
    }
}

const DesktopEntry* DesktopEntryIndex::entry(const std::string& id) const
{
    // The pointer is into the map and holds until this id is reindexed or everything is indexed
    // again.
    auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : &found->second;
}

const DesktopEntry* DesktopEntryIndex::entryAtPath(const std::string& path) const
{
    for (const auto& [id, entry] : m_entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

void DesktopEntryIndex::watch(boost::asio::io_context& context, std::function<void()> changed)
{
    int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        note("inotify is not available; the catalogue stays as it was read at start");
        return;
    }
    // Both addWatch and readEvents use this descriptor, so it is set before either runs.
    m_inotify = std::make_unique<boost::asio::posix::stream_descriptor>(context, descriptor);
    m_changed = std::move(changed);
    for (const auto& base : m_folders)
        addWatch(base, base, 0);
    readEvents();
}

void DesktopEntryIndex::addWatch(const std::string& base, const std::string& folder, int depth)
{
    constexpr std::size_t maximumWatches = 1000;
    if (m_watches.size() >= maximumWatches)
        return;
    // IN_CLOSE_WRITE reports a file once its writer is done, not at each write. IN_ONLYDIR makes
    // the call fail for anything but a folder.
    int watch = ::inotify_add_watch(m_inotify->native_handle(), folder.c_str(),
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ONLYDIR);
    if (watch < 0)
        return;
    // The kernel gives the same number for a folder already watched, so this replaces its record
    // instead of adding a second.
    m_watches[watch] = { base, folder, depth };
    if (depth >= maximumDepth)
        return;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        if (item.is_directory(error) && !item.is_symlink(error))
            addWatch(base, item.path().string(), depth + 1);
    }
}

void DesktopEntryIndex::readEvents()
{
    // One read is outstanding at a time because all reads share m_buffer.
    m_inotify->async_read_some(boost::asio::buffer(m_buffer), [this](const boost::system::error_code& error, std::size_t count) {
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            readEvents();
            return;
        }
        if (error)
            return;
        bool any = false;
        for (const auto& event : inotifyEvents({ m_buffer.data(), count })) {
            // The kernel dropped events, so the changed ids are unknown and everything is read
            // again. Such an event belongs to no watch, hence the test before the lookup.
            if (event.mask & IN_Q_OVERFLOW) {
                indexAll();
                any = true;
                continue;
            }
            auto watched = m_watches.find(event.watch);
            if (watched == m_watches.end() || event.name.empty())
                continue;
            auto where = watched->second;
            auto path = where.folder + "/" + std::string(event.name);
            if (event.mask & IN_ISDIR) {
                // A folder of entries that arrives whole is read whole.
                if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Watched before it is read: a file that lands between the two steps still
                    // brings an event.
                    addWatch(where.base, path, where.depth + 1);
                    indexAll();
                    any = true;
                }
                continue;
            }
            // Deletions come here too: reindex then finds nothing, or brings up the entry of a
            // later folder.
            if (auto id = DesktopEntry::idFor(where.base, path)) {
                reindex(*id);
                any = true;
            }
        }
        if (any && m_changed)
            m_changed();
        readEvents();
    });
}

} // namespace desktop::x11
