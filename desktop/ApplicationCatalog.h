#pragma once

#include "desktop/BundleRecord.h"
#include "base/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The application bundles on disk. Folders searched, in order: Applications/,
// System/Applications/, System/Library/CoreServices/.
//
// The bundles of those folders are read once, on the first look-up, and kept current from the
// file system's change notices (inotify), which every look-up takes in first: a bundle written
// by a test (or the user) is seen by the next look-up, and a look-up reads only the bundles
// that changed since the last. Where notices cannot be had (no inotify instance or watch left),
// every look-up reads the folders afresh.
class ApplicationCatalog {
public:
    explicit ApplicationCatalog(std::string root);
    ~ApplicationCatalog();
    ApplicationCatalog(const ApplicationCatalog&) = delete;
    ApplicationCatalog& operator=(const ApplicationCatalog&) = delete;

    // A path of the simulated system ("/Applications/X.app") or one already inside the root,
    // as a path inside the root (platform::pathInsideRoot); ".." never leads out of it.
    std::string resolve(const std::string& path) const;

    // The bundle at `path`. Errors: nothing there, or not an application (Info.plist missing,
    // unreadable or not a dictionary).
    base::Result<BundleRecord> readBundle(const std::string& path) const;
    // Every readable application in the searched folders, in folder order and by path within
    // a folder; unreadable ones are skipped. Valid until the next look-up.
    const std::vector<BundleRecord>& applications() const;
    std::optional<BundleRecord> applicationWithBundleIdentifier(const std::string& bundleIdentifier) const;
    // A count that moves whenever the folders or a bundle in them changed on disk since it was
    // last taken (it may also move when nothing that matters did): while it stays, every answer
    // about a bundle of the searched folders (its record, its icon) stays too. None when the
    // disk cannot be followed, and every look-up reads it afresh.
    std::optional<std::uint64_t> changeCount() const;

    // The file name without its ".app" (or other) extension.
    static std::string displayName(const std::string& path);

    // The icon file for `path`: a bundle's own icon, else the generic application icon for a
    // bundle, the generic folder icon for a folder, the generic document icon for anything else.
    std::string iconForFile(const std::string& path) const;
    std::string coreTypesResource(const std::string& fileName) const;
    std::string genericApplicationIcon() const { return coreTypesResource("GenericApplicationIcon.icns"); }

private:
    class Index;
    std::vector<BundleRecord> readFolders() const;
    // Makes the index on first use and takes in the disk's notices; false (and no index) when
    // the disk cannot be followed.
    bool refreshIndex() const;

    std::string m_root;
    // Made on the first look-up.
    mutable std::unique_ptr<Index> m_index;
    mutable bool m_indexTried { false };
    // What applications() hands out when there is no index.
    mutable std::vector<BundleRecord> m_unindexed;
};

} // namespace desktop
