/*
 * Checks how a preferences domain is kept on disk, through PreferencesFile itself and through
 * UserDefaults, in a temporary root and under a virtual clock. A full change takes the domain's
 * lock, loads, edits and saves; changes can also wait in pending files that the next holder of the
 * lock merges. Tests that need several processes, or calls that might block, fork children, which
 * report through their exit status because a failed expectation in a child would not reach the
 * parent.
 */
#include "platform/foundation/Paths.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/common/Files.h"
#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* domain = "com.example.prefs";

class PreferencesFileTest : public testsupport::VirtualClockTest {
protected:
    static std::string domainPath(const std::string& name = domain) { return preferencesPath() + "/" + name + ".plist"; }
    // Writes without the lock and without PreferencesFile, to plant damaged files and leftovers.
    static void writeBytes(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string binary(const PlistDictionary& values)
    {
        auto bytes = writePropertyList(PlistValue(values), PlistFormat::Binary).value();
        return std::string(bytes.begin(), bytes.end());
    }
    static std::set<std::string> folderListing()
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(preferencesPath()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Drops the file type and keeps the mode bits: 0100600 becomes 0600. When stat fails, the
    // zeroed struct gives 0, which matches no mode expected here.
    static unsigned permissions(const std::string& path)
    {
        struct stat info { };
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }

    // Runs `body` in a child process that an alarm ends after five seconds, so that a call that
    // blocks fails the test instead of hanging it. Returns the child's exit status, or -1 when
    // a signal ended it.
    static int inChild(const std::function<int()>& body)
    {
        pid_t child = ::fork();
        // The child must leave through _exit: returning would run the rest of the test a second
        // time and destroy the fixture in the child while the parent still uses its folder.
        if (child == 0) {
            ::alarm(5);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::TemporaryRoot m_root { "prefs-file-test" };
};

} // namespace

TEST_F(PreferencesFileTest, ConcurrentWritersKeepEveryChange)
{
    // Each process adds its own keys and appends to one shared array, each change a reload,
    // an edit and a save under the domain's lock.
    constexpr int perWriter = 200;
    std::vector<pid_t> writers;
    for (char writer : { 'A', 'B' }) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int index = 0; index < perWriter; ++index) {
                PreferencesFile file(domain);
                // The lock is taken before the load and held to the end of the round. Loading
                // first would let the other process save in between, and this save would then drop
                // its change.
                auto held = file.lock();
                auto values = file.load();
                if (!held || !values) {
                    ++failures;
                    continue;
                }
                auto key = std::string(1, writer) + std::to_string(index);
                values->insert_or_assign(key, index);
                auto& list = (*values)["List"];
                // In the very first round the lookup above has just created an empty entry, which
                // has to become an array before anything is appended.
                if (!list.isArray())
                    list = PlistArray {};
                list.array()->push_back(key);
                failures += file.save(*values).ok() ? 0 : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (auto writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    PreferencesFile file(domain);
    auto values = file.load().value();
    // 200 keys from each writer and the shared "List" make 401. A lost update would show up as a
    // missing key or a missing array element.
    EXPECT_EQ(values.size(), 401u);
    ASSERT_TRUE(values["List"].isArray());
    EXPECT_EQ(values["List"].array()->size(), 400u);
    EXPECT_EQ(values["A199"], PlistValue(199));
    EXPECT_EQ(values["B0"], PlistValue(0));
}

// No lock is taken by hand here. Each store has its own view of the domain, so writing that view
// out whole could wipe the other's keys; 2 x 200 keys must survive.
TEST_F(PreferencesFileTest, StoresInTwoProcessesKeepEachOthersKeys)
{
    std::vector<pid_t> writers;
    for (char writer : { 'A', 'B' }) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UserDefaults defaults(domain);
            for (int index = 0; index < 200; ++index)
                defaults.setObjectForKey(index, std::string(1, writer) + std::to_string(index));
            ::_exit(defaults.synchronize().ok() ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (auto writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    PreferencesFile file(domain);
    EXPECT_EQ(file.load().value().size(), 400u);
}

TEST_F(PreferencesFileTest, SomethingOtherThanARegularFileIsAnErrorNotAHang)
{
    fs::create_directories(preferencesPath());
    // Opening a FIFO for reading normally waits for a writer, and none comes, hence the child with
    // its alarm.
    ASSERT_EQ(::mkfifo(domainPath().c_str(), 0600), 0);
    fs::create_directory(domainPath("com.example.folder"));

    for (const auto* name : { domain, "com.example.folder" }) {
        SCOPED_TRACE(name);
        std::string path = domainPath(name);
        // The exit status tells the outcomes apart: 2 when the load succeeded, 3 when the error
        // was another one, and -1 when the alarm ended a call that hung.
        int status = inChild([&] {
            PreferencesFile file(name);
            auto loaded = file.load();
            if (loaded.ok())
                return 2;
            return loaded.error().message == path + " is not a regular file" ? 0 : 3;
        });
        EXPECT_EQ(status, 0);

        // The store neither hangs nor replaces what is there.
        status = inChild([&] {
            UserDefaults defaults(name);
            defaults.setObjectForKey(1, "Key");
            return defaults.synchronize().ok() ? 2 : 0;
        });
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(fs::is_fifo(domainPath()));
    EXPECT_TRUE(fs::is_directory(domainPath("com.example.folder")));
}

TEST_F(PreferencesFileTest, AFileThatCannotBeOpenedIsReportedAndNotSetAside)
{
    auto original = binary({ { "Key", 1 } });
    writeBytes(domainPath(), original);
    ::chmod(domainPath().c_str(), 0);
    // Another user may move files in the folder but not read this one; root reads anything, so
    // the reader runs as nobody.
    for (auto folder = fs::path(preferencesPath()); folder != m_root.path().parent_path(); folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    ::chmod(preferencesPath().c_str(), 0777);
    // Drops root's rights in the child; the group goes first because after setuid the process may
    // no longer change it. A status of 9 means that the switch failed. Without root nothing is
    // switched, since mode 0 already keeps out the owner.
    auto asAnotherUser = [](const std::function<int()>& body) {
        return [body] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 9;
            return body();
        };
    };

    int status = inChild(asAnotherUser([] {
        PreferencesFile file(domain);
        // Even with SetAside asked for, the file must stay: unreadable is not the same as damaged,
        // and moving it would take away settings that are intact.
        auto loaded = file.load(PreferencesFile::DamagedFile::SetAside);
        if (loaded.ok() || file.setAsidePath())
            return 2;
        return loaded.error().message == "cannot open " + domainPath() + ": Permission denied" ? 0 : 3;
    }));
    EXPECT_EQ(status, 0);
    status = inChild(asAnotherUser([] {
        UserDefaults defaults(domain);
        defaults.setObjectForKey(2, "Key");
        return defaults.synchronize().ok() ? 2 : 0;
    }));
    EXPECT_EQ(status, 0);

    // A name that cannot be opened for another reason is no damaged file either.
    ::symlink("com.example.loop.plist", domainPath("com.example.loop").c_str());
    // The link points to its own name, so following it never reaches a file and the open fails.
    PreferencesFile loop("com.example.loop");
    EXPECT_FALSE(loop.load().ok());
    EXPECT_FALSE(loop.setAsidePath());

    // Lock files may remain, so they are left out; the rest shows that no set-aside copy or
    // pending file was made.
    std::set<std::string> files;
    for (const auto& name : folderListing()) {
        if (!name.ends_with(".lock"))
            files.insert(name);
    }
    EXPECT_EQ(files, (std::set<std::string> { "com.example.loop.plist", std::string(domain) + ".plist" }));
    ::chmod(domainPath().c_str(), 0600);
    EXPECT_EQ(testsupport::readWholeFile(domainPath()), original);
}

TEST_F(PreferencesFileTest, LeftoverTemporariesAreNeverReadAndGoOnTheNextWrite)
{
    auto stray = binary({ { "Half", "written" } });
    writeBytes(domainPath(), binary({ { "Key", 1 } }));
    // What a writer killed between creating and renaming its temporary leaves behind, and
    // names that only look similar.
    writeBytes(domainPath() + ".tmp-Ab12Z9", stray);
    // The two names with six letters or digits after ".tmp-" count as leftovers; ".tmp-backup.old"
    // does not and must outlive the save.
    writeBytes(domainPath() + ".tmp-x0Y1z2", stray);
    writeBytes(domainPath() + ".backup", stray);
    writeBytes(domainPath() + ".tmp-backup.old", stray);
    writeBytes(domainPath() + ".damaged-20270115T080000Z", stray);
    // A domain of its own whose name merely ends like a temporary. On disk it has a further
    // ".plist", so it must be listed and must not be deleted.
    writeBytes(domainPath("com.example.prefs.plist.tmp-Ab12Z9"), stray);

    EXPECT_EQ(PreferencesFile::domains(), (std::vector<std::string> { "com.example.prefs", "com.example.prefs.plist.tmp-Ab12Z9" }));
    PreferencesFile file(domain);
    EXPECT_EQ(file.load().value(), (PlistDictionary { { "Key", 1 } }));

    ASSERT_TRUE(file.save({ { "Key", 2 } }).ok());
    EXPECT_EQ(folderListing(),
        (std::set<std::string> { "com.example.prefs.plist", "com.example.prefs.plist.lock", "com.example.prefs.plist.backup",
            "com.example.prefs.plist.damaged-20270115T080000Z", "com.example.prefs.plist.tmp-backup.old", "com.example.prefs.plist.tmp-Ab12Z9.plist" }));
}

TEST_F(PreferencesFileTest, ARewriteKeepsThePermissionBits)
{
    PreferencesFile file(domain);
    ASSERT_TRUE(file.save({ { "Key", 1 } }).ok());
    EXPECT_EQ(permissions(domainPath()), 0600u);

    ::chmod(domainPath().c_str(), 0644);
    // A save puts a new file in place of the old one, so the bits have to be carried over;
    // otherwise 0644 would fall back to the 0600 of a first save.
    ASSERT_TRUE(file.save({ { "Key", 2 } }).ok());
    EXPECT_EQ(permissions(domainPath()), 0644u);

    ::chmod(domainPath().c_str(), 0640);
    UserDefaults defaults(domain);
    defaults.setObjectForKey(3, "Key");
    EXPECT_EQ(permissions(domainPath()), 0640u);
}

TEST_F(PreferencesFileTest, DomainNamesAreCheckedOnceWithAClearReason)
{
    struct Case {
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        { "", "The domain name is empty" },
        { std::string(201, 'a'), "Domain name too long: 201 bytes, at most 200" },
        { "../escape", "Invalid domain name: \"../escape\" holds a '/'" },
        { ".hidden", "Invalid domain name: \".hidden\" starts with '.'" },
        { std::string("a\0b", 3), "Invalid domain name: it holds a NUL character" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PreferencesFile::domainError(test.name), test.reason);
    }
    EXPECT_TRUE(PreferencesFile::isValidDomain(".GlobalPreferences"));

    // The longest name still leaves room for every file beside it, the set-aside ones included.
    std::string longest(200, 'a');
    // With ".plist" and ".damaged-20270115T080000Z" the 200 bytes grow to 231, which is within the
    // usual limit of 255 bytes for a file name and leaves room for a counter such as "-1".
    ASSERT_TRUE(PreferencesFile::isValidDomain(longest));
    writeBytes(domainPath(longest), "damaged");
    PreferencesFile file(longest);
    ASSERT_TRUE(file.load().ok());
    ASSERT_TRUE(file.setAsidePath());
    EXPECT_EQ(testsupport::readWholeFile(*file.setAsidePath()), "damaged");
    EXPECT_TRUE(file.save({ { "Key", 1 } }).ok());
}

TEST_F(PreferencesFileTest, ADamagedFileIsSetAsideUnderTheRunLoopsTime)
{
    // Uses a new object for each call, so the reported path is from this load. The load succeeds
    // although the file is damaged, because it has been moved out of the way.
    auto load = [] {
        PreferencesFile file(domain);
        EXPECT_TRUE(file.load().ok());
        return file.setAsidePath().value_or("none");
    };
    auto base = domainPath() + ".damaged-";
    writeBytes(domainPath(), "first");
    EXPECT_EQ(load(), base + "20270115T080000Z");
    writeBytes(domainPath(), "second");
    // The clock has not moved, so the time alone would give a name already taken; the counter
    // keeps the earlier file from being overwritten.
    EXPECT_EQ(load(), base + "20270115T080000Z-1");
    writeBytes(domainPath(), "third");
    EXPECT_EQ(load(), base + "20270115T080000Z-2");
    // One minute and one second after the start, so 08:00:00 becomes 08:01:01, and under a new
    // time no counter is needed.
    mainLoop.clock->setDate(1'800'000'061.0);
    writeBytes(domainPath(), "fourth");
    EXPECT_EQ(load(), base + "20270115T080101Z");

    EXPECT_EQ(testsupport::readWholeFile(base + "20270115T080000Z"), "first");
    EXPECT_EQ(testsupport::readWholeFile(base + "20270115T080000Z-1"), "second");
    EXPECT_EQ(testsupport::readWholeFile(base + "20270115T080000Z-2"), "third");
    EXPECT_FALSE(fs::exists(domainPath()));
}

TEST_F(PreferencesFileTest, ReadersKeepADamagedFileWhereItIs)
{
    writeBytes(domainPath(), "damaged");
    PreferencesFile file(domain);
    // A read succeeds and reports the damage next to empty values, while a load with Keep fails.
    // Neither moves the file or leaves a lock file.
    auto contents = file.read().value();
    ASSERT_TRUE(contents.damage);
    EXPECT_TRUE(contents.damage->starts_with(domainPath() + ": ")) << *contents.damage;
    EXPECT_TRUE(contents.values.empty());
    auto kept = file.load(PreferencesFile::DamagedFile::Keep);
    EXPECT_FALSE(kept.ok());
    EXPECT_EQ(folderListing(), (std::set<std::string> { std::string(domain) + ".plist" }));
}

TEST_F(PreferencesFileTest, PendingChangesShowOverTheFileUntilTheNextLockMergesThem)
{
    PreferencesFile writer(domain);
    ASSERT_TRUE(writer.save({ { "Kept", 1 }, { "Removed", 2 }, { "Changed", 3 } }).ok());
    // The first argument holds the values to set, the second the keys to remove. Later changes
    // win: "Changed" goes from 3 to 4 and then to 6.
    ASSERT_TRUE(PreferencesFile(domain).savePending({ { "Changed", 4 }, { "Added", 5 } }, { "Removed" }).ok());
    ASSERT_TRUE(PreferencesFile(domain).savePending({ { "Changed", 6 } }, {}).ok());
    // Named like a pending file, and none: passed over, and left where they are.
    auto garbage = domainPath() + ".pending-1-1-1";
    writeBytes(garbage, "not a property list");
    auto fifo = domainPath() + ".pending-2-2-2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(testsupport::readWholeFile(domainPath()), binary({ { "Kept", 1 }, { "Removed", 2 }, { "Changed", 3 } }));
    const PlistDictionary merged { { "Kept", 1 }, { "Changed", 6 }, { "Added", 5 } };
    PreferencesFile reader(domain);
    EXPECT_EQ(reader.read().value().values, merged);
    EXPECT_FALSE(reader.changedSinceLastAccess());
    ASSERT_TRUE(PreferencesFile(domain).savePending({}, { "Added" }).ok());
    // The domain's own file has not been written since the read; a new pending change alone must
    // count as a change.
    EXPECT_TRUE(reader.changedSinceLastAccess());
    EXPECT_EQ(reader.read().value().values, (PlistDictionary { { "Kept", 1 }, { "Changed", 6 } }));

    // The next holder of the lock starts from a file that has them.
    {
        // Taking the lock is what merges, so the file is compared while it is held and before any
        // save. "Added" was set and then removed by pending changes, so it does not appear.
        auto held = writer.lock();
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(testsupport::readWholeFile(domainPath()), binary({ { "Kept", 1 }, { "Changed", 6 } }));
    }
    auto names = folderListing();
    // The three real pending files are gone after the merge, and the two that only bear such a
    // name remain.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.find(".pending-") != std::string::npos; }), 2);
    EXPECT_TRUE(fs::exists(garbage));
    EXPECT_TRUE(fs::exists(fifo));
}

TEST_F(PreferencesFileTest, PendingChangesAreBoundedAndRefusedClearlyAtTheBound)
{
    PreferencesFile file(domain);
    // Each call stores one key and counts as one change, so the loop fills the bound of 256
    // exactly.
    for (int index = 0; index < 256; ++index)
        ASSERT_TRUE(file.savePending({ { "Key" + std::to_string(index), index } }, {}).ok()) << index;
    auto refused = file.savePending({ { "OneTooMany", 1 } }, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("256 changes"), std::string::npos) << refused.error().message;
    EXPECT_EQ(file.read().value().values.size(), 256u);
    // Once the lock merges them, there is room again.
    ASSERT_TRUE(file.lock().ok());
    EXPECT_TRUE(file.savePending({ { "OneTooMany", 1 } }, {}).ok());
    // 256 merged keys from the file and one pending change over it.
    EXPECT_EQ(file.read().value().values.size(), 257u);
}
