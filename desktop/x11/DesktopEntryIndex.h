#pragma once

#include "desktop/x11/Asio.h"
#include "desktop/x11/DesktopEntry.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace desktop::x11 {

// The installed applications: the desktop entries of the applications folders of the XDG data
// folders. An id found in more than one folder is the first folder's. Only applications that a
// person is meant to see are kept: Type=Application, neither NoDisplay nor Hidden, and a
// TryExec, when there is one, that names an installed program; such an entry still hides the
// same id in the folders after its own. Indexed once, then kept current
// from inotify events, one changed file at a time.
class DesktopEntryIndex {
public:
    // More files than this under one folder are not read.
    static constexpr std::size_t maximumEntries = 20000;
    static constexpr int maximumDepth = 4;

    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share),
    // each with "/applications".
    static std::vector<std::string> applicationFolders();

    explicit DesktopEntryIndex(std::vector<std::string> folders);
    ~DesktopEntryIndex();

    void indexAll();
    // Follows the folders from now on; `changed` is called once per batch of events that
    // changed an entry.
    void watch(boost::asio::io_context& context, std::function<void()> changed);

    const DesktopEntry* entry(const std::string& id) const;
    const DesktopEntry* entryAtPath(const std::string& path) const;
    const std::map<std::string, DesktopEntry>& entries() const { return m_entries; }
    // Why files were left out, the latest last (bounded).
    const std::vector<std::string>& problems() const { return m_problems; }

    // Reads the entry of `id` again from the folders.
    void reindex(const std::string& id);

private:
    struct Loaded {
        // Empty when the file is no readable entry.
        std::string id;
        std::optional<DesktopEntry> shown;
    };
    void scan(const std::string& base, const std::string& folder, int depth, std::size_t& count, std::set<std::string>& seen);
    Loaded load(const std::string& base, const std::string& file);
    void note(std::string problem);
    void addWatch(const std::string& base, const std::string& folder, int depth);
    void readEvents();

    std::vector<std::string> m_folders;
    std::map<std::string, DesktopEntry> m_entries;
    std::vector<std::string> m_problems;

    struct Watched {
        std::string base;
        std::string folder;
        int depth;
    };
    std::unique_ptr<boost::asio::posix::stream_descriptor> m_inotify;
    std::map<int, Watched> m_watches;
    std::array<char, 16384> m_buffer {};
    std::function<void()> m_changed;
};

} // namespace desktop::x11
