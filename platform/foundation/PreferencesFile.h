#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Forward.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace platform {

// The file of one preferences domain: preferencesPath()/DOMAIN.plist (or a .plist file named by
// its path), a binary property list whose root is a dictionary. Shared by the user-defaults
// store and the `defaults` tool, so both find, lock, read, set aside and replace files the same
// way.
//
// Beside DOMAIN.plist live DOMAIN.plist.lock (the writers' advisory lock; it stays, since
// removing a lock file that another process has open would let a third one lock a new file),
// DOMAIN.plist.tmp-XXXXXX temporaries while a write is under way, and set-aside damaged files.
class PreferencesFile {
public:
    // What load does with a file that was read and is not a property list with a dictionary
    // at its root.
    enum class DamagedFile {
        // Rename it to DOMAIN.plist.damaged-<UTC time>[-N] and start empty: a writer that is
        // about to replace the domain must not destroy what it could not understand.
        SetAside,
        // Leave it where it is and report an error: for readers that will not write.
        Keep,
    };

    // The file that holds every domain's shared values (`-g`, NSGlobalDomain).
    static constexpr std::string_view globalDomain = ".GlobalPreferences";
    // Leaves room in a file name (255 bytes) for ".plist" and the longest set-aside suffix.
    static constexpr std::size_t maximumDomainLength = 200;
    // A preferences file larger than this is not read (it would be held in memory whole).
    static constexpr std::size_t maximumFileSize = 64 * 1024 * 1024;

    // The domain is used as a file name, so it must be one (see domainError); callers check
    // first. The path is fixed at construction.
    explicit PreferencesFile(std::string domain);
    // A domain file outside the preferences folder, named by its path ("….plist"). Its folder
    // must exist: writing it creates no folders.
    static PreferencesFile atPath(std::string path);

    PreferencesFile(const PreferencesFile&) = delete;
    PreferencesFile& operator=(const PreferencesFile&) = delete;
    // Moving a file object while one of its locks lives is a mistake the lock cannot survive.
    PreferencesFile(PreferencesFile&& other) noexcept;
    PreferencesFile& operator=(PreferencesFile&&) = delete;
    ~PreferencesFile();

    // Why `domain` cannot name a file in the preferences folder: empty, longer than
    // maximumDomainLength bytes, holding '/' or NUL, or starting with '.' (other than the
    // global domain). Nothing when it can.
    static std::optional<std::string> domainError(std::string_view domain);
    static bool isValidDomain(std::string_view domain) { return !domainError(domain); }
    // The domains that have a file, sorted; the global domain is not among them.
    static std::vector<std::string> domains();

    const std::string& domain() const { return m_domain; }
    const std::string& path() const { return m_path; }
    bool exists() const;

    // Holds the domain's advisory lock (flock on DOMAIN.plist.lock) while it lives. A writer
    // takes it before it loads and keeps it until its save has renamed the new file into
    // place, so that writers of one domain, in any process, never lose each other's changes.
    // Nested locks of one PreferencesFile object share the one lock.
    class Lock {
    public:
        Lock(Lock&& other) noexcept : m_file(std::exchange(other.m_file, nullptr)) { }
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        friend class PreferencesFile;
        explicit Lock(PreferencesFile* file) : m_file(file) { }
        PreferencesFile* m_file;
    };
    // Waits a few seconds at most for another writer to finish, then fails.
    Result<Lock> lock();

    // What read finds. `damage` says why a file that was read is no domain; values are then
    // empty.
    struct Contents {
        PlistDictionary values;
        std::optional<std::string> damage;
    };
    // Opens only a regular file, without blocking; a missing file is an empty domain. An error
    // means the file could not be opened or read (no permission, not a regular file, too
    // large): it is no damage, and nothing may be saved over it.
    Result<Contents> read();

    // read, then with SetAside a damaged file is moved out of the way and the domain is empty;
    // with Keep the damage is an error.
    Result<PlistDictionary> load(DamagedFile damaged = DamagedFile::SetAside);
    // Moves the damaged file that the last read found to DOMAIN.plist.damaged-<UTC time of the
    // main run loop's clock>[-N]; refuses when the file has been replaced since.
    Result<std::string> setAside();
    // Where the last load moved a damaged file.
    const std::optional<std::string>& setAsidePath() const { return m_setAsidePath; }

    // Atomic replace (temporary file, then rename), keeping the file's permission bits; creates
    // the preferences folder as needed (not the folder of an atPath file) and removes temporaries left by writers that were
    // killed. Takes the lock for its own duration when the caller holds none.
    Result<void> save(const PlistDictionary& values);
    // The bytes that save writes, for a caller that must know the values can be stored before
    // it does anything else (such as setting a damaged file aside); saveEncoded then writes them.
    static Result<Data> encode(const PlistDictionary& values);
    Result<void> saveEncoded(const Data& bytes);
    // Deletes the file; a missing file is not an error.
    Result<void> remove();

    // Whether the file was changed by someone else since this object last read or saved it.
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
    PreferencesFile(std::string domain, std::string path);
    static Stamp stampOf(const struct stat& info);
    Stamp currentStamp() const;
    void removeLeftoverTemporaries() const;
    Result<void> replace(const Data& bytes);

    std::string m_domain;
    std::string m_path;
    Stamp m_lastStamp;
    // The file that the last read found damaged, so setAside moves that one and no other.
    std::optional<Stamp> m_damagedStamp;
    std::optional<std::string> m_setAsidePath;
    bool m_createsFolder { true };
    int m_lockDescriptor { -1 };
    int m_lockDepth { 0 };
};

} // namespace platform
