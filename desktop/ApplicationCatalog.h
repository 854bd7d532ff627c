#pragma once

#include "desktop/BundleRecord.h"
#include "base/Result.h"

#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The application bundles on disk, read fresh on every call so that a bundle written by a test
// (or the user) is seen at once. Folders searched, in order: Applications/,
// System/Applications/, System/Library/CoreServices/.
class ApplicationCatalog {
public:
    explicit ApplicationCatalog(std::string root);

    // A path of the simulated system ("/Applications/X.app") or one already inside the root,
    // as a path inside the root (platform::pathInsideRoot); ".." never leads out of it.
    std::string resolve(const std::string& path) const;

    // The bundle at `path`. Errors: nothing there, or not an application (Info.plist missing,
    // unreadable or not a dictionary).
    base::Result<BundleRecord> readBundle(const std::string& path) const;
    // Every readable application in the searched folders; unreadable ones are skipped.
    std::vector<BundleRecord> applications() const;
    std::optional<BundleRecord> applicationWithBundleIdentifier(const std::string& bundleIdentifier) const;

    // The file name without its ".app" (or other) extension.
    static std::string displayName(const std::string& path);

    // The icon file for `path`: a bundle's own icon, else the generic application icon for a
    // bundle, the generic folder icon for a folder, the generic document icon for anything else.
    std::string iconForFile(const std::string& path) const;
    std::string coreTypesResource(const std::string& fileName) const;
    std::string genericApplicationIcon() const { return coreTypesResource("GenericApplicationIcon.icns"); }

private:
    std::string m_root;
};

} // namespace desktop
