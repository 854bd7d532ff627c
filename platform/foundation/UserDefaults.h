#pragma once

#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/PropertyList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The user-defaults store of one preferences domain: the domain's own values, persisted in
// ROOT/Users/<user>/Library/Preferences/DOMAIN.plist, in front of an in-memory registration
// domain. See PreferencesFile.h for where the files live and how they are written.
//
// Nothing here waits for another process: a change is made in memory at once, seen by every
// read and observer of the process, and saved when the domain's lock is free. Until then only
// the keys this store changed are pending; a save reads the file as it is under the lock and
// writes them into it, so what other writers did meanwhile stays.
class UserDefaults {
public:
    // "NSGlobalDomain" names the global domain (the file .GlobalPreferences.plist).
    explicit UserDefaults(std::string domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own domain: the main bundle's identifier.
    static UserDefaults& standardUserDefaults();
    // Forgets the standard store (after writing it out), so the next call reads anew. Tests
    // use it between cases, with VANTORY_ROOT pointing at a fresh folder.
    static void resetStandardUserDefaults();
    // The domain standardUserDefaults uses from its next creation on; nullopt returns to the
    // main bundle's identifier (or, without one, the executable's name).
    static void setStandardDomain(std::optional<std::string> domain);
    static std::string standardDomainName();

    const std::string& domain() const;

    // Merges into the registration domain; never written to disk.
    void registerDefaults(const PlistDictionary& defaults);

    std::optional<PlistValue> objectForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PlistArray> arrayForKey(const std::string& key) const;
    // 0 for an absent or non-numeric value; a string that starts with a decimal number is read
    // as that number.
    double doubleForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    // How boolForKey reads a value, for whoever reads a stored value as a Boolean (bindings):
    // a Boolean, a number other than 0, a string starting with Y, y, T, t or a digit 1 to 9
    // (after spaces, a sign and leading zeros); anything else is false.
    static bool boolValue(const PlistValue& value);

    // No value removes the key. A value that no property-list file can hold is refused and
    // the store stays as it was.
    void setObjectForKey(std::optional<PlistValue> value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Every change is written to the file at once when the domain's lock is free, so it is on
    // disk however the process ends, by SIGTERM or SIGINT too; while another process holds the
    // lock it goes into a pending file beside the domain (see PreferencesFile::savePending),
    // on disk as well, and into the file itself when the lock is free. A save that fails
    // (the lock is held, the disk is full, the folder is read-only) is logged on standard error
    // and tried again by a timer on the main run loop, sooner after the first failures and
    // then every 30 seconds. synchronize saves now, waiting for the lock as a writer that may
    // block does (PreferencesFile::lock): for tests and tools, never for a run loop. The
    // store's destruction at exit waits a moment for it (well within the time the system gives
    // a process that ends) and then leaves the changes in a pending file.
    Result<void> synchronize();
    // Whether changes of this store wait to be saved.
    bool hasUnsavedChanges() const;

    // Calls `handler` (on a later turn of the main run loop) whenever the value that
    // objectForKey gives for `key` may have changed: a write to the domain, a registration,
    // or a change made to the file by another process.
    ObservationToken observeKey(const std::string& key, std::function<void()> handler);

    // Reads the file again if another process changed it, and notifies the observers of every
    // key whose value changed. Until setChangesAnnounced(true), every read calls it too, so a
    // value read is never older than the file.
    void reloadFromDisk();

    // For a process that the system tells of every change to a preferences file: its link
    // calls domainDidChange for each, so reads answer from memory and touch no file.
    static void setChangesAnnounced(bool announced);
    // Every store of `domain` (the name of its file, ".GlobalPreferences" for the global one)
    // reads its file again if it changed.
    static void domainDidChange(const std::string& domain);

    // The store's last save: waits a moment for the lock, then leaves the changes in a
    // pending file. Its destructor calls it, and so does the exit of a process whose saves
    // failed.
    void saveAtExit();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
