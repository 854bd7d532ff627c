/*
 * Runs the preferences store against real files: typed reads, observers, damaged files, other
 * writers and saves that fail. The tests change values through UserDefaults and check the result
 * with onDisk, which reads the plist file without the store, while PreferencesFile plays the part
 * of another writer. Observer calls and retried saves wait for the main run loop, which moves only
 * when a test runs or advances it. SaveFault makes saves fail between begin() and end(), so a test
 * can follow a change from memory or a pending file into the domain's file.
 */
#include "platform/foundation/Paths.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/common/Files.h"
#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public testsupport::VirtualClockTest {
protected:
    static std::string domainPath(const std::string& domain) { return preferencesPath() + "/" + domain + ".plist"; }
    // Gives an empty dictionary when the file is missing, unreadable or holds something other than
    // a dictionary, so a test that must tell these apart has to check the file itself.
    static PlistDictionary onDisk(const std::string& domain)
    {
        auto value = readPropertyListFile(domainPath(domain));
        return value && value->dictionary() ? *value->dictionary() : PlistDictionary {};
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on. Creating the parent also lets a test put a plain file where the
    // preferences folder belongs.
    static void writeBytes(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::vector<std::string> setAsideFiles()
    {
        std::vector<std::string> names;
        if (fs::exists(preferencesPath())) {
            for (const auto& entry : fs::directory_iterator(preferencesPath())) {
                if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                    names.push_back(entry.path().string());
            }
        }
        return names;
    }

    // Iterating over a missing folder throws, so this may be called only once the preferences
    // folder exists; setAsideFiles() checks for that first.
    static std::vector<std::string> pendingFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(preferencesPath())) {
            if (entry.path().filename().string().find(".pending-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    testsupport::TemporaryRoot m_root { "defaults-test" };
};

// What makes a save fail from outside: another process holding the domain's lock, the
// Preferences folder mounted read-only, or a file system with no room left. The mounts need
// root; where they are refused the case is skipped.
class SaveFault {
public:
    enum class Kind { LockHeld,
        ReadOnlyFolder,
        FullDisk };

    // The folder has to exist before a lock file can be created in it or a file system mounted on
    // it.
    SaveFault(Kind kind, std::string domain)
        : m_kind(kind)
        , m_domain(std::move(domain)) { fs::create_directories(preferencesPath()); }
    // end() gives back the lock or the read-only mount first. What is still mounted then, such as
    // the small disk, is detached even if a file in it is open, because a folder cannot be removed
    // while something is mounted on it.
    ~SaveFault()
    {
        end();
        if (m_mounted)
            ::umount2(preferencesPath().c_str(), MNT_DETACH);
    }

    // Before anything is written: a full disk is a small file system of its own.
    bool prepare()
    {
        // The other two kinds work on the ordinary folder and have nothing to set up. The small
        // disk has to be mounted before the first save, since a mount hides whatever the folder
        // held before.
        if (m_kind != Kind::FullDisk)
            return true;
        m_mounted = ::mount("tmpfs", preferencesPath().c_str(), "tmpfs", 0, "size=256k") == 0;
        return m_mounted;
    }

    bool begin()
    {
        auto folder = preferencesPath();
        switch (m_kind) {
        case Kind::LockHeld:
            // An open file of its own conflicts with the store's, as another process's would.
            m_lock = ::open((folder + "/" + m_domain + ".plist.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // LOCK_NB makes this fail at once, instead of hanging the test, if the lock is already
            // taken.
            return m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0;
        case Kind::ReadOnlyFolder:
            // Linux ignores the read-only flag when a bind mount is made, so the folder is first
            // bound onto itself and then remounted read-only. Only this mount becomes read-only,
            // not the file system below it.
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            // Set before the remount, so that the bind mount is undone even if the remount fails.
            m_mounted = true;
            return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        case Kind::FullDisk: {
            std::ofstream filler(folder + "/filler", std::ios::binary);
            std::string block(4096, 'x');
            // Each block is flushed so that a full disk shows up in the stream's state; otherwise
            // the failed write could stay hidden in the buffer. The loop ends at the first block
            // that does not fit.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) { }
            return true;
        }
        }
        return false;
    }

    // May be called more than once: a test calls it to lift the fault and the destructor calls it
    // again.
    void end()
    {
        // Closing the descriptor releases the lock, and the exchange to -1 keeps a second call
        // from closing a number that may by then belong to another file.
        if (m_lock >= 0)
            ::close(std::exchange(m_lock, -1));
        // A plain unmount fails while the folder is in use. m_mounted then stays true and the
        // destructor detaches it.
        if (m_kind == Kind::ReadOnlyFolder && m_mounted && ::umount2(preferencesPath().c_str(), 0) == 0)
            m_mounted = false;
        // Frees the space but leaves the small disk mounted, because the domain's own file lives
        // on it and the test still has to read it.
        if (m_kind == Kind::FullDisk)
            fs::remove(preferencesPath() + "/filler");
    }

private:
    Kind m_kind;
    std::string m_domain;
    // -1 while no lock is held.
    int m_lock { -1 };
    // True while a mount over the preferences folder remains to be undone, whichever kind made it.
    bool m_mounted { false };
};

// Reads answer from memory while the process is told of every change, and only then.
class AnnouncedChanges {
public:
    // The setting is static and so shared by every store in the process. Tying it to a scope
    // resets it even when an ASSERT leaves the test early.
    AnnouncedChanges() { UserDefaults::setChangesAnnounced(true); }
    ~AnnouncedChanges() { UserDefaults::setChangesAnnounced(false); }
};

} // namespace

TEST_F(UserDefaultsTest, RegisteredDefaultsShowThroughAndStayInMemory)
{
    UserDefaults defaults("com.example.test");
    defaults.registerDefaults({ { "ControlStrip", true }, { "SettingsTab", 0 } });
    EXPECT_EQ(defaults.objectForKey("ControlStrip"), PlistValue(true));
    EXPECT_FALSE(fs::exists(domainPath("com.example.test")));

    // The write goes to disk within the call and holds only the key that was set: the registered
    // SettingsTab does not leak into the file.
    defaults.setObjectForKey(false, "ControlStrip");
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "ControlStrip", false } }));

    // Setting nullopt removes the stored false, so the registered true shows through again.
    defaults.setObjectForKey(std::nullopt, "ControlStrip");
    EXPECT_EQ(defaults.objectForKey("ControlStrip"), PlistValue(true));
    EXPECT_FALSE(defaults.objectForKey("Absent"));
}

TEST_F(UserDefaultsTest, ValuesPersistWithTheirExactTypes)
{
    {
        // This store is gone at the end of the block, so the reads below can only come from the
        // file.
        UserDefaults defaults("com.example.test");
        defaults.setObjectForKey(3, "Integer");
        defaults.setObjectForKey(3.0, "Real");
        defaults.setObjectForKey(PlistArray { "a", "b" }, "PinnedApps");
        defaults.setObjectForKey("gone", "Removed");
        defaults.removeObjectForKey("Removed");
    }
    UserDefaults again("com.example.test");
    // 3 and 3.0 are equal as numbers, so the types are compared: a format that wrote both alike
    // would fail here.
    EXPECT_EQ(again.objectForKey("Integer")->type(), PlistValue::Type::Integer);
    EXPECT_EQ(again.objectForKey("Real")->type(), PlistValue::Type::Real);
    EXPECT_EQ(again.arrayForKey("PinnedApps"), (PlistArray { "a", "b" }));
    EXPECT_FALSE(again.objectForKey("Removed"));
    // A typed read of a value of another type gives nothing.
    EXPECT_FALSE(again.dataForKey("PinnedApps"));
}

TEST_F(UserDefaultsTest, TypedReadsConvertLikeThePlatform)
{
    struct Case {
        const char* name;
        std::optional<PlistValue> value;
        double asDouble;
        std::int64_t asInteger;
        bool asBool;
        std::optional<std::string> asString;
    };
    // Strings are read by their leading number: "2.5 seconds" is 2.5 as a double, 2 as an integer
    // and true as a bool. "inf" and "nan" count as 0, although the C library's strtod would accept
    // both. A bool can also be true from a word such as "YES", whose number is 0, while "-.5" is
    // false even though its double is not zero. Data and arrays have no scalar form and give 0,
    // false and no string.
    const Case cases[] = {
        { "absent", std::nullopt, 0, 0, false, std::nullopt },
        { "integer", 3, 3, 3, true, "3" },
        { "real", 0.5, 0.5, 0, true, "0.5" },
        { "zero", 0, 0, 0, false, "0" },
        { "true", true, 1, 1, true, "1" },
        { "YES", "YES", 0, 0, true, "YES" },
        { "true string", "true", 0, 0, true, "true" },
        { "one string", " 1", 1, 1, true, " 1" },
        { "no", "no", 0, 0, false, "no" },
        { "numeric prefix", "2.5 seconds", 2.5, 2, true, "2.5 seconds" },
        { "zeros", "000", 0, 0, false, "000" },
        { "infinity word", "inf", 0, 0, false, "inf" },
        { "not-a-number word", "nan", 0, 0, false, "nan" },
        { "negative fraction", "-.5", -0.5, 0, false, "-.5" },
        { "data", Data { 1 }, 0, 0, false, std::nullopt },
        { "array", PlistArray { 1 }, 0, 0, false, std::nullopt },
    };
    UserDefaults defaults("com.example.test");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        defaults.setObjectForKey(test.value, "Key");
        EXPECT_EQ(defaults.doubleForKey("Key"), test.asDouble);
        EXPECT_EQ(defaults.integerForKey("Key"), test.asInteger);
        EXPECT_EQ(defaults.boolForKey("Key"), test.asBool);
        EXPECT_EQ(defaults.stringForKey("Key"), test.asString);
    }
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideNeverLost)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // This is a well-formed property list, but its root is an array, and a domain has to be a
    // dictionary.
    auto arrayRoot = writePropertyList(PlistArray { 1, 2 }, PlistFormat::Binary).value();
    // A binary property list ends in a trailer that locates its objects, so the row that cuts off
    // the last five bytes leaves a file that begins correctly and still cannot be read.
    auto validBinary = writePropertyList(PlistDictionary { { "Key", 1 } }, PlistFormat::Binary).value();
    const Case cases[] = {
        { "garbage", "not a property list at all" },
        { "empty", "" },
        { "array root", std::string(arrayRoot.begin(), arrayRoot.end()) },
        { "truncated binary", std::string(validBinary.begin(), validBinary.end() - 5) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the file set aside in the round before, so that exactly one is expected in each.
        fs::remove_all(preferencesPath());
        writeBytes(domainPath("com.example.test"), test.bytes);

        UserDefaults defaults("com.example.test");
        EXPECT_FALSE(defaults.objectForKey("Key"));
        auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // The damaged bytes are kept unchanged under the new name, so nothing in them is lost to
        // the save that follows.
        EXPECT_EQ(testsupport::readWholeFile(aside[0]), test.bytes);

        defaults.setObjectForKey(2, "Key");
        EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Key", 2 } }));
    }

    // Damage found again at the same moment of the run loop's clock still gets a name of its own.
    writeBytes(domainPath("com.example.test"), "damaged again");
    UserDefaults defaults("com.example.test");
    writeBytes(domainPath("com.example.test"), "and again");
    UserDefaults another("com.example.test");
    // One file is left from the last row of the table and two were made here. The clock has not
    // moved, so all three carry the same time stamp and the third is told apart by its -2.
    EXPECT_EQ(setAsideFiles().size(), 3u);
    EXPECT_EQ(testsupport::readWholeFile(domainPath("com.example.test") + ".damaged-20270115T080000Z-2"), "and again");
}

TEST_F(UserDefaultsTest, ObserversRunOnALaterTurnAndOnlyForRealChanges)
{
    UserDefaults defaults("com.example.test");
    int calls = 0;
    auto token = defaults.observeKey("Count", [&] { ++calls; });

    // Two changes before the loop turns lead to one call, not two, and neither runs the observer
    // inside the setter.
    defaults.setObjectForKey(1, "Count");
    defaults.setObjectForKey(2, "Count");
    EXPECT_EQ(calls, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    // None of these changes what "Count" reads as: the same value is set again, a default is
    // registered beneath a stored value, and another key is written.
    defaults.setObjectForKey(2, "Count");
    defaults.registerDefaults({ { "Count", 0 } });
    defaults.setObjectForKey(1, "Other");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    // Removing the stored 2 lets the registered 0 show through, which is a change of the value
    // read.
    defaults.removeObjectForKey("Count");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);

    defaults.setObjectForKey(5, "Count");
    // The change is already waiting for its turn when the token goes, and the observer still must
    // not be called.
    token.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST_F(UserDefaultsTest, ChangesByAnotherWriterReachReadsAndObservers)
{
    UserDefaults defaults("com.example.test");
    defaults.setObjectForKey(1, "Stays");
    int calls = 0;
    auto token = defaults.observeKey("ItemHold", [&] { ++calls; });

    PreferencesFile other("com.example.test");
    // save() writes the whole domain, so a key that is to survive has to be passed again; leaving
    // out "ItemHold" further down is what removes it.
    ASSERT_TRUE(other.save({ { "Stays", 1 }, { "ItemHold", 0.5 } }).ok());
    defaults.reloadFromDisk();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(defaults.doubleForKey("ItemHold"), 0.5);

    // A read alone notices the change too.
    ASSERT_TRUE(other.save({ { "Stays", 1 } }).ok());
    EXPECT_EQ(defaults.doubleForKey("ItemHold"), 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST_F(UserDefaultsTest, AWriteIsOnDiskWhenTheProcessIsKilled)
{
    for (int signal : { SIGTERM, SIGINT }) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Nothing in the child uses the test macros; it reports only through how it ends and what
        // it leaves on disk. The signal ends it without running the store's destructor, so the
        // value must have been written by the setter itself.
        if (child == 0) {
            UserDefaults defaults("com.example.test");
            defaults.setObjectForKey(signal, "Signal");
            ::kill(::getpid(), signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Shows that the default action of the signal ended the child, not the _exit that follows
        // it. The stored value is the signal's number, so the second round cannot pass on the file
        // left by the first.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Signal", signal } }));
    }
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValueUntilItCanBeSaved)
{
    // A file where the preferences folder should be makes every save fail.
    writeBytes(preferencesPath(), "in the way");
    UserDefaults defaults("com.example.test");
    defaults.setObjectForKey(7, "Key");
    EXPECT_EQ(defaults.integerForKey("Key"), 7);
    // The value is still readable from memory, and synchronize() is what reports that it has not
    // reached the disk.
    EXPECT_FALSE(defaults.synchronize().ok());

    fs::remove(preferencesPath());
    EXPECT_TRUE(defaults.synchronize().ok());
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Key", 7 } }));
}

TEST_F(UserDefaultsTest, AValueNoFileCanHoldIsRefusedAndLaterWritesStillSave)
{
    // The lengths are given because a string built from the literal alone would stop at its NUL.
    // In the second row 0xC3 needs a continuation byte from 0x80 to 0xBF after it, and 0x28 is not
    // one. The last row shows that values inside an array are checked too.
    const std::pair<const char*, PlistValue> unstorable[] = {
        { "string with a NUL", PlistValue(std::string("a\0b", 3)) },
        { "string that is not UTF-8", PlistValue(std::string("\xC3\x28")) },
        { "date that is not a number", PlistValue(Date { std::numeric_limits<double>::quiet_NaN() }) },
        { "array holding one", PlistValue(PlistArray { 1, std::string("\0", 1) }) },
    };
    UserDefaults defaults("com.example.test");
    defaults.setObjectForKey(1, "Kept");
    for (const auto& [name, value] : unstorable) {
        SCOPED_TRACE(name);
        // A refused value does not replace the one already there, and under a new key it leaves no
        // entry.
        defaults.setObjectForKey(value, "Kept");
        defaults.setObjectForKey(value, "Bad");
        EXPECT_EQ(defaults.objectForKey("Kept"), PlistValue(1));
        EXPECT_FALSE(defaults.objectForKey("Bad"));
    }
    // A domain is saved as a whole, so one refused value kept in memory would make this save fail
    // as well.
    defaults.setObjectForKey(2, "Good");
    EXPECT_TRUE(defaults.synchronize().ok());
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Kept", 1 }, { "Good", 2 } }));
}

TEST_F(UserDefaultsTest, ADomainThatIsNoFileNameStaysInMemory)
{
    UserDefaults defaults("../escape");
    defaults.setObjectForKey(1, "Key");
    EXPECT_EQ(defaults.integerForKey("Key"), 1);
    // Joined to the preferences folder without a check, the name would lead out of it and up to
    // this path.
    EXPECT_FALSE(fs::exists(homePath() + "/Library/escape.plist"));
    EXPECT_FALSE(fs::exists(preferencesPath()));
}

TEST_F(UserDefaultsTest, StandardStoreUsesTheDomainItIsGiven)
{
    // The domain is set before the reset, so that the next call for the standard store makes one
    // that uses it. Both are static and are put back at the end for the tests that follow.
    UserDefaults::setStandardDomain("com.example.standard");
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::standardUserDefaults().setObjectForKey(true, "HidePinned");
    EXPECT_EQ(UserDefaults::standardUserDefaults().domain(), "com.example.standard");
    EXPECT_EQ(onDisk("com.example.standard"), (PlistDictionary { { "HidePinned", true } }));
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::setStandardDomain(std::nullopt);
}

TEST_F(UserDefaultsTest, RemovingAnAbsentKeyTouchesNoFile)
{
    UserDefaults defaults("com.example.test");
    defaults.removeObjectForKey("Absent");
    // Even the folder is missing, so the removal made no lock file either.
    EXPECT_FALSE(fs::exists(preferencesPath()));
}

TEST_F(UserDefaultsTest, AFailedSaveKeepsOnlyItsOwnKeysAndMergesThemIntoTheFileOnItsOwn)
{
    const std::pair<const char*, SaveFault::Kind> faults[] = {
        { "another process holds the lock", SaveFault::Kind::LockHeld },
        { "the folder is read-only", SaveFault::Kind::ReadOnlyFolder },
        { "the disk is full", SaveFault::Kind::FullDisk },
    };
    for (const auto& [name, kind] : faults) {
        SCOPED_TRACE(name);
        const std::string domain = "com.example.fault";
        // Declared before the store and so destroyed after it: the small disk is still mounted
        // while the store goes.
        SaveFault fault(kind, domain);
        if (!fault.prepare())
            GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
        UserDefaults defaults(domain);
        // Saved before the fault begins, so the file holds 1 and the later 2 exists only as an
        // unsaved change.
        defaults.setObjectForKey(1, "AppSwitchCount");
        ASSERT_FALSE(defaults.hasUnsavedChanges());
        ASSERT_TRUE(fault.begin()) << std::strerror(errno);

        testing::internal::CaptureStderr();
        defaults.setObjectForKey(2, "AppSwitchCount");
        auto logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("cannot save the preferences of com.example.fault"), std::string::npos) << logged;
        EXPECT_EQ(defaults.integerForKey("AppSwitchCount"), 2);
        EXPECT_TRUE(defaults.hasUnsavedChanges());

        // Another writer changes the domain before the store can save: the holder of the lock,
        // or the first writer once the disk takes writes again.
        const PlistDictionary theirs { { "AppSwitchCount", 1 }, { "ItemHold", 0.5 }, { "HidePinned", true } };
        if (kind == SaveFault::Kind::LockHeld) {
            // Written straight to the file while the lock is held, as the lock's holder would do
            // before letting go.
            ASSERT_TRUE(writePropertyListFile(domainPath(domain), PlistValue(theirs), PlistFormat::Binary).ok());
            fault.end();
        } else {
            // With these faults nobody can write until the fault is over, so the other writer
            // comes after it.
            fault.end();
            ASSERT_TRUE(PreferencesFile(domain).save(theirs).ok());
        }
        // Their changes reach the store meanwhile; its own stays.
        defaults.reloadFromDisk();
        EXPECT_EQ(defaults.doubleForKey("ItemHold"), 0.5);
        EXPECT_TRUE(defaults.boolForKey("HidePinned"));
        EXPECT_EQ(defaults.integerForKey("AppSwitchCount"), 2);

        // And one more that the store has not read when it saves: the file as it is then counts.
        auto later = theirs;
        // Added after the store's last reload, so the key can survive only if the store reads the
        // file again as it saves.
        later.insert_or_assign("IgnoreTimestamp", true);
        ASSERT_TRUE(PreferencesFile(domain).save(later).ok());

        // No call of the store's: its timer saves it.
        RunLoop::main().advance(60);
        EXPECT_FALSE(defaults.hasUnsavedChanges());
        // The count of 2 is the store's own change; the other three keys come from the other
        // writer.
        EXPECT_EQ(onDisk(domain), (PlistDictionary { { "AppSwitchCount", 2 }, { "ItemHold", 0.5 }, { "HidePinned", true }, { "IgnoreTimestamp", true } }));
        EXPECT_EQ(pendingFiles(), std::vector<std::string> {});
    }
}

TEST_F(UserDefaultsTest, AChangeMadeWhileAnotherProcessHoldsTheLockOutlivesTheProcess)
{
    const std::string domain = "com.example.quit";
    // The first ending returns, so the store's destructor runs at the end of its block. The second
    // never returns, so whatever is to survive must be on disk already.
    const std::pair<const char*, std::function<void()>> endings[] = {
        { "the store is destroyed at exit", [] {} },
        { "the process is ended by SIGTERM", [] { ::kill(::getpid(), SIGTERM); } },
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(PreferencesFile(domain).save({ { "AppSwitchCount", 1 } }).ok());
        SaveFault fault(SaveFault::Kind::LockHeld, domain);
        ASSERT_TRUE(fault.begin());
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                UserDefaults defaults(domain);
                defaults.setObjectForKey(2, "AppSwitchCount");
                defaults.setObjectForKey(true, "HidePinned");
                ending();
            }
            ::_exit(0);
        }
        int status = 0;
        // The child inherits the lock's descriptor, and an flock lasts until every copy of it is
        // closed, so the child has to be gone before end() can release the lock.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // The file waits for the lock; every reader sees the change all the same.
        EXPECT_EQ(onDisk(domain), (PlistDictionary { { "AppSwitchCount", 1 } }));
        PreferencesFile reader(domain);
        // read() lays the pending changes over the file, while onDisk() looks at the file alone,
        // which is why the two differ here.
        EXPECT_EQ(reader.read().value().values, (PlistDictionary { { "AppSwitchCount", 2 }, { "HidePinned", true } }));

        // The next writer, in whatever process, takes it into the file with its own change.
        fault.end();
        PreferencesFile writer(domain);
        {
            // The lock is held from the load to the save, so no other writer can get in between.
            // load() brings in the pending changes, and the save puts them into the file, after
            // which no pending file is left.
            auto held = writer.lock();
            ASSERT_TRUE(held.ok());
            auto values = writer.load().value();
            values.insert_or_assign("ItemHold", 0.5);
            ASSERT_TRUE(writer.save(values).ok());
        }
        EXPECT_EQ(onDisk(domain), (PlistDictionary { { "AppSwitchCount", 2 }, { "HidePinned", true }, { "ItemHold", 0.5 } }));
        EXPECT_EQ(pendingFiles(), std::vector<std::string> {});
        fs::remove(domainPath(domain));
    }
}

TEST_F(UserDefaultsTest, ToldOfEveryChangeReadsTouchNoFileUntilTheirDomainIsNamed)
{
    struct Case {
        const char* store;
        const char* file;
    };
    // The global domain is stored under another name, and a change is announced by the name of the
    // file, so the store has to match that name to its own.
    const Case cases[] = {
        { "com.example.told", "com.example.told" },
        { "NSGlobalDomain", ".GlobalPreferences" },
    };
    AnnouncedChanges announced;
    for (const auto& [storeDomain, fileDomain] : cases) {
        SCOPED_TRACE(storeDomain);
        UserDefaults defaults(storeDomain);
        int calls = 0;
        auto token = defaults.observeKey("AppleLocale", [&] { ++calls; });

        ASSERT_TRUE(PreferencesFile(fileDomain).save({ { "AppleLocale", "en_GB" } }).ok());
        // The file has already changed, but no announcement has named its domain, so the read
        // still answers from memory. Naming another domain makes no difference.
        EXPECT_FALSE(defaults.objectForKey("AppleLocale"));
        UserDefaults::domainDidChange("com.example.other");
        EXPECT_FALSE(defaults.objectForKey("AppleLocale"));

        UserDefaults::domainDidChange(fileDomain);
        EXPECT_EQ(defaults.stringForKey("AppleLocale"), "en_GB");
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(calls, 1);

        // A change that another process left pending over the file is a change of the domain.
        ASSERT_TRUE(PreferencesFile(fileDomain).savePending({ { "AppleLocale", "de_CH" } }, {}).ok());
        UserDefaults::domainDidChange(fileDomain);
        // The main file still says en_GB, so this value can only come from the pending change laid
        // over it.
        EXPECT_EQ(defaults.stringForKey("AppleLocale"), "de_CH");
    }
}

TEST_F(UserDefaultsTest, ChangesBeyondThePendingFilesOfALongHeldLockAreFiledAtTheEnd)
{
    const std::string domain = "com.example.many";
    SaveFault fault(SaveFault::Kind::LockHeld, domain);
    ASSERT_TRUE(fault.begin());
    {
        UserDefaults defaults(domain);
        // Every one of these saves fails, since the lock is held throughout.
        for (int count = 1; count <= 100; ++count)
            defaults.setObjectForKey(count, "AppSwitchCount");
        // Fewer files than changes: a long-held lock must not leave one behind for each change.
        // The latest values may therefore be only in memory until the store's destructor files
        // them at the end of this block.
        EXPECT_LT(pendingFiles().size(), 100u);
    }
    PreferencesFile reader(domain);
    // The lock is still held, so the 100 comes from a pending file and not from the domain's own.
    EXPECT_EQ(reader.read().value().values, (PlistDictionary { { "AppSwitchCount", 100 } }));
}
