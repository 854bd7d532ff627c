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
// DOMAIN.plist.tmp-XXXXXX temporaries while a write is under way, set-aside damaged files, and
// DOMAIN.plist.pending-<time>-<pid>-<n>: changes a process could not wait to merge under the lock
// (see savePending). Every read shows the pending files over the domain's file, oldest first,
// and the next writer to take the lock merges them into it.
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
    // At most this many pending files are read over a domain, the oldest; savePending refuses a
    // new one while as many wait.
    static constexpr std::size_t maximumPendingFiles = 256;
    // A pending file larger than this is not read.
    static constexpr std::size_t maximumPendingFileSize = 1024 * 1024;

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
    // Whether the domain has a file or pending changes.
    bool exists() const;

    // Holds the domain's advisory lock (flock on DOMAIN.plist.lock) while it lives. A writer
    // takes it before it loads and keeps it until its save has renamed the new file into
    // place, so that writers of one domain, in any process, never lose each other's changes.
    // Nested locks of one PreferencesFile object share the one lock. Taking it merges the
    // pending files into the domain's file first (unless that file cannot be read), so the
    // holder starts from a domain without them.
    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : m_file(std::exchange(other.m_file, nullptr)) { }
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        friend class PreferencesFile;
        explicit Lock(PreferencesFile* file)
            : m_file(file) { }
        PreferencesFile* m_file;
    };
    // Waits `patience` at most for another writer to finish, then fails. Only for callers that
    // may block: a run loop uses tryLock.
    static constexpr double defaultLockPatience = 10.0;
    Result<Lock> lock(double patience = defaultLockPatience);
    // Never waits: nothing when another writer holds the lock; an error when it cannot be
    // taken at all (the folder cannot be written, the lock is no regular file).
    Result<std::optional<Lock>> tryLock();

    // What read finds. `damage` says why a file that was read is no domain; values are then
    // empty.
    struct Contents {
        PlistDictionary values;
        std::optional<std::string> damage;
    };
    // Opens only a regular file, without blocking; a missing file is an empty domain. The
    // pending files are laid over the values, a damaged file's empty ones too. An error means
    // the file could not be opened or read (no permission, not a regular file, too large): it
    // is no damage, and nothing may be saved over it.
    Result<Contents> read();

    // read, then with SetAside a damaged file is moved out of the way and the domain is empty
    // (but for its pending files); with Keep the damage is an error. Setting aside takes the
    // lock without waiting: while another writer holds it, that writer is about to replace
    // the file, and the load fails.
    Result<PlistDictionary> load(DamagedFile damaged = DamagedFile::SetAside);
    // Moves the damaged file that the last read found to DOMAIN.plist.damaged-<UTC time of the
    // main run loop's clock>[-N]; refuses when the file has been replaced since.
    Result<std::string> setAside();
    // Where the last load moved a damaged file.
    const std::optional<std::string>& setAsidePath() const { return m_setAsidePath; }

    // Atomic replace (temporary file, then rename), keeping the file's permission bits; creates
    // the preferences folder as needed (not the folder of an atPath file) and removes
    // temporaries left by writers that were killed. Takes the lock for its own duration when
    // the caller holds none. Pending files that a read under the same lock laid over the values
    // are deleted once the new file is in place.
    Result<void> save(const PlistDictionary& values);
    // The bytes that save writes, for a caller that must know the values can be stored before
    // it does anything else (such as setting a damaged file aside); saveEncoded then writes them.
    static Result<Data> encode(const PlistDictionary& values);
    Result<void> saveEncoded(const Data& bytes);
    // Deletes the file (and, having taken the lock, the pending files); a missing file is not
    // an error.
    Result<void> remove();

    // Changes that cannot wait for the lock: written, without taking it, as a pending file of
    // their own, which every read shows over the domain and the next holder of the lock merges
    // into the file. For a process that must not block on another writer, or that is about to
    // end while one holds the lock. `removed` lists keys to delete. Fails like any write (full
    // disk, read-only folder), and when maximumPendingFiles are waiting already.
    Result<void> savePending(const PlistDictionary& changed, const std::vector<std::string>& removed);

    // Whether the file or its pending files were changed by someone else since this object last
    // read or saved them.
    bool changedSinceLastAccess() const;

private:
    struct FileStamp {
        bool exists { false };
        unsigned long long device { 0 };
        unsigned long long inode { 0 };
        long long size { 0 };
        long long modifiedNanoseconds { 0 };
        long long changedNanoseconds { 0 };
        bool operator==(const FileStamp&) const = default;
    };
    // What a read saw: the domain's file and the names of the pending files over it.
    struct Stamp {
        FileStamp file;
        std::vector<std::string> pending;
        bool operator==(const Stamp&) const = default;
    };
    struct FileContents {
        Contents contents;
        FileStamp stamp;
    };
    PreferencesFile(std::string domain, std::string path);
    static FileStamp stampOf(const struct stat& info);
    FileStamp currentFileStamp() const;
    Stamp currentStamp() const;
    std::vector<std::string> pendingNames() const;
    std::string pendingPath(const std::string& name) const;
    Result<FileContents> readFile() const;
    // Lays the pending files over `values`, oldest first; returns the names of those it read.
    std::vector<std::string> applyPending(const std::vector<std::string>& names, PlistDictionary& values) const;
    void removePending(const std::vector<std::string>& names) const;
    void mergePending();
    void finishWrite();
    Result<bool> acquire(double patience);
    void removeLeftoverTemporaries() const;
    Result<void> replace(const Data& bytes);

    std::string m_domain;
    std::string m_path;
    Stamp m_lastStamp;
    // The pending files that the last read laid over the file, and whether the lock was held
    // then: a save under that lock has them in what it writes.
    std::vector<std::string> m_appliedPending;
    bool m_readUnderLock { false };
    // The file that the last read found damaged, so setAside moves that one and no other.
    std::optional<FileStamp> m_damagedStamp;
    std::optional<std::string> m_setAsidePath;
    bool m_createsFolder { true };
    int m_lockDescriptor { -1 };
    int m_lockDepth { 0 };
};

} // namespace platform
