#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Forward.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file of one preferences domain: preferencesPath()/DOMAIN.plist, a binary property list
// whose root is a dictionary. Shared by the user-defaults store and the `defaults` tool, so
// both find, read, set aside and replace files the same way.
class PreferencesFile {
public:
    // What load does with a file that exists but is not a readable dictionary.
    enum class DamagedFile {
        // Rename it to DOMAIN.plist.damaged-<UTC time>[-N] and start empty: a writer that is
        // about to replace the domain must not destroy what it could not understand.
        SetAside,
        // Leave it where it is and report an error: for readers that will not write.
        Keep,
    };

    // The domain is used as a file name, so it must be one: not empty, no '/', no NUL, not
    // starting with '.'. Callers check isValidDomain first; the path is fixed at construction.
    explicit PreferencesFile(std::string domain);

    static bool isValidDomain(std::string_view domain);
    // The domains that have a file, sorted.
    static std::vector<std::string> domains();

    const std::string& domain() const { return m_domain; }
    const std::string& path() const { return m_path; }
    bool exists() const;

    // A missing file is an empty domain. An error means the file is there but was neither read
    // nor (with SetAside) moved out of the way; the caller must then not save over it.
    Result<PlistDictionary> load(DamagedFile damaged = DamagedFile::SetAside);
    // Where the last load moved a damaged file.
    const std::optional<std::string>& setAsidePath() const { return m_setAsidePath; }

    // Atomic replace (temporary file, then rename); creates the preferences folder as needed.
    Result<void> save(const PlistDictionary& values);
    // Deletes the file; a missing file is not an error.
    Result<void> remove();

    // Whether the file was changed by someone else since this object last loaded or saved it.
    bool changedSinceLastAccess() const;

private:
    struct Stamp {
        bool exists { false };
        unsigned long long device { 0 };
        unsigned long long inode { 0 };
        long long size { 0 };
        long long modifiedNanoseconds { 0 };
        long long changedNanoseconds { 0 };
        bool operator==(const Stamp&) const = default;
    };
    Stamp currentStamp() const;
    Result<std::string> setAside();

    std::string m_domain;
    std::string m_path;
    Stamp m_lastStamp;
    std::optional<std::string> m_setAsidePath;
};

} // namespace platform
