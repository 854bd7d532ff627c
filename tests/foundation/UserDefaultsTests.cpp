/*
 * Checks the UserDefaults store from three sides: the values it returns, the property list file it
 * keeps, and the observers it calls. A write goes to disk at once, while observers wait for a turn
 * of the main run loop. Registered defaults lie beneath the stored values and never reach the
 * file. The file is read back or damaged directly by the fixture's helpers, so a fault in the
 * store's own reading cannot hide one in its writing.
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
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public testsupport::VirtualClockTest {
protected:
    static std::string domainPath(const std::string& domain) { return preferencesPath() + "/" + domain + ".plist"; }
    // Reads the file without going through a store. A missing file, an unreadable one and one
    // whose root is no dictionary all come back as an empty dictionary, so a match with a filled
    // dictionary also proves that the file was written.
    static PlistDictionary onDisk(const std::string& domain)
    {
        auto value = readPropertyListFile(domainPath(domain));
        return value && value->dictionary() ? *value->dictionary() : PlistDictionary {};
    }
    static void writeBytes(const std::string& path, const std::string& bytes)
    {
        // A stream does not create folders, and the preferences folder does not exist until
        // something is saved.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::vector<std::string> setAsideFiles()
    {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw, and before the first save there is none.
        if (fs::exists(preferencesPath())) {
            for (const auto& entry : fs::directory_iterator(preferencesPath())) {
                if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                    names.push_back(entry.path().string());
            }
        }
        return names;
    }

    testsupport::TemporaryRoot m_root { "defaults-test" };
};

} // namespace

TEST_F(UserDefaultsTest, RegisteredDefaultsShowThroughAndStayInMemory)
{
    UserDefaults defaults("com.example.test");
    defaults.registerDefaults({ { "ControlStrip", true }, { "SettingsTab", 0 } });
    EXPECT_EQ(defaults.objectForKey("ControlStrip"), PlistValue(true));
    EXPECT_FALSE(fs::exists(domainPath("com.example.test")));

    defaults.setObjectForKey(false, "ControlStrip");
    // Only the value that was set is in the file. The registered SettingsTab is not written along
    // with it.
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "ControlStrip", false } }));

    // Setting nullopt removes the stored value, so the registered true shows again.
    defaults.setObjectForKey(std::nullopt, "ControlStrip");
    EXPECT_EQ(defaults.objectForKey("ControlStrip"), PlistValue(true));
    EXPECT_FALSE(defaults.objectForKey("Absent"));
}

TEST_F(UserDefaultsTest, ValuesPersistWithTheirExactTypes)
{
    {
        // This store is destroyed at the end of the block, so the values checked below have to
        // come from the file.
        UserDefaults defaults("com.example.test");
        defaults.setObjectForKey(3, "Integer");
        // A real without a fraction must not turn into an integer on its way through the file.
        defaults.setObjectForKey(3.0, "Real");
        defaults.setObjectForKey(PlistArray { "a", "b" }, "PinnedApps");
        defaults.setObjectForKey("gone", "Removed");
        defaults.removeObjectForKey("Removed");
    }
    UserDefaults again("com.example.test");
    EXPECT_EQ(again.objectForKey("Integer")->type(), PlistValue::Type::Integer);
    EXPECT_EQ(again.objectForKey("Real")->type(), PlistValue::Type::Real);
    EXPECT_EQ(again.arrayForKey("PinnedApps"), (PlistArray { "a", "b" }));
    EXPECT_FALSE(again.objectForKey("Removed"));
    // A typed read of a value of another type gives none and converts nothing.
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
    // Each read converts by its own rule and not from another's result: 0.5 is 0 as an integer but
    // true as a bool, and "YES" is true although it is 0 as a number. Text gives its leading
    // number, so "2.5 seconds" reads as 2.5 and 2. The words "inf" and "nan" count as 0, though
    // the C library's number parser would accept them. Data and arrays give zero, false and no
    // string.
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
    // A well-formed property list, but its root is an array where the store needs a dictionary.
    auto arrayRoot = writePropertyList(PlistArray { 1, 2 }, PlistFormat::Binary).value();
    auto validBinary = writePropertyList(PlistDictionary { { "Key", 1 } }, PlistFormat::Binary).value();
    const Case cases[] = {
        { "garbage", "not a property list at all" },
        { "empty", "" },
        { "array root", std::string(arrayRoot.begin(), arrayRoot.end()) },
        { "truncated binary", std::string(validBinary.begin(), validBinary.end() - 5) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the file set aside in the pass before, so that exactly one is expected in this
        // one.
        fs::remove_all(preferencesPath());
        writeBytes(domainPath("com.example.test"), test.bytes);

        UserDefaults defaults("com.example.test");
        EXPECT_FALSE(defaults.objectForKey("Key"));
        auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // The damaged bytes are moved aside unchanged, so their contents can still be recovered by
        // hand.
        EXPECT_EQ(testsupport::readWholeFile(aside[0]), test.bytes);

        // The domain is usable again straight away and starts from an empty dictionary.
        defaults.setObjectForKey(2, "Key");
        EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Key", 2 } }));
    }

    // Damage found again at the same moment of the run loop's clock still gets a name of its own.
    writeBytes(domainPath("com.example.test"), "damaged again");
    UserDefaults defaults("com.example.test");
    writeBytes(domainPath("com.example.test"), "and again");
    UserDefaults another("com.example.test");
    // One file is left from the last pass of the loop and two were added here. Opening a store is
    // enough to set a file aside; no read is needed. The clock has not moved, so the three share a
    // time stamp and a number keeps the names apart.
    EXPECT_EQ(setAsideFiles().size(), 3u);
    EXPECT_EQ(testsupport::readWholeFile(domainPath("com.example.test") + ".damaged-20270115T080000Z-2"), "and again");
}

TEST_F(UserDefaultsTest, ObserversRunOnALaterTurnAndOnlyForRealChanges)
{
    UserDefaults defaults("com.example.test");
    int calls = 0;
    auto token = defaults.observeKey("Count", [&] { ++calls; });

    defaults.setObjectForKey(1, "Count");
    // Two changes before the loop turns are reported by a single call.
    defaults.setObjectForKey(2, "Count");
    EXPECT_EQ(calls, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    // None of these three changes what "Count" reads as: the value is equal, the new default is
    // hidden by the stored 2, and the last write is to another key.
    defaults.setObjectForKey(2, "Count");
    defaults.registerDefaults({ { "Count", 0 } });
    defaults.setObjectForKey(1, "Other");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    // The stored 2 goes and the registered 0 shows through, which is a change in the value read.
    defaults.removeObjectForKey("Count");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);

    defaults.setObjectForKey(5, "Count");
    // The call for the new value is already due, but releasing the token before the loop turns
    // cancels it.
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

    // Writes the same domain's file behind the store's back, as another process would.
    PreferencesFile other("com.example.test");
    ASSERT_TRUE(other.save({ { "Stays", 1 }, { "ItemHold", 0.5 } }).ok());
    // Compares the file with what the store holds and schedules calls only for keys that differ.
    // "Stays" was saved with an equal value.
    defaults.reloadFromDisk();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(defaults.doubleForKey("ItemHold"), 0.5);

    // A read alone notices the change too.
    ASSERT_TRUE(other.save({ { "Stays", 1 } }).ok());
    // The read itself picks up the new file, without a reload, and also schedules the observer's
    // call for the next turn.
    EXPECT_EQ(defaults.doubleForKey("ItemHold"), 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST_F(UserDefaultsTest, AWriteIsOnDiskWhenTheProcessIsKilled)
{
    for (int signal : { SIGTERM, SIGINT }) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens a store of its own and is then ended by the signal. No destructor or
            // exit handler runs, so the value can be in the file only if the setter wrote it
            // before returning.
            UserDefaults defaults("com.example.test");
            // The value is the signal's number, so the second pass cannot succeed on what the
            // first one left in the file.
            defaults.setObjectForKey(signal, "Signal");
            ::kill(::getpid(), signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // If the child had outlived its signal it would have reached _exit and ended normally, and
        // the test would prove nothing about being killed.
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
    // The value stays readable from memory although saving it failed.
    EXPECT_EQ(defaults.integerForKey("Key"), 7);
    EXPECT_FALSE(defaults.synchronize().ok());

    fs::remove(preferencesPath());
    // Synchronizing tries the unsaved change again, so the caller need not set the value a second
    // time.
    EXPECT_TRUE(defaults.synchronize().ok());
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Key", 7 } }));
}

TEST_F(UserDefaultsTest, AValueNoFileCanHoldIsRefusedAndLaterWritesStillSave)
{
    // The explicit lengths are needed, because a string built from a plain literal would end at
    // the NUL. In the second case 0xC3 announces a two-byte character, but 0x28 is no continuation
    // byte. The array shows that nested values are checked too.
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
        // A refused write leaves the key as it was: "Kept" still reads 1 and is neither replaced
        // nor removed.
        defaults.setObjectForKey(value, "Kept");
        defaults.setObjectForKey(value, "Bad");
        EXPECT_EQ(defaults.objectForKey("Kept"), PlistValue(1));
        EXPECT_FALSE(defaults.objectForKey("Bad"));
    }
    // The file is saved as a whole, so one unstorable value held in memory would make this and
    // later saves fail.
    defaults.setObjectForKey(2, "Good");
    EXPECT_TRUE(defaults.synchronize().ok());
    EXPECT_EQ(onDisk("com.example.test"), (PlistDictionary { { "Kept", 1 }, { "Good", 2 } }));
}

TEST_F(UserDefaultsTest, ADomainThatIsNoFileNameStaysInMemory)
{
    UserDefaults defaults("../escape");
    defaults.setObjectForKey(1, "Key");
    EXPECT_EQ(defaults.integerForKey("Key"), 1);
    // Joined to the preferences folder, the ".." in the domain would lead one level up, to this
    // path. The folder itself must not appear either.
    EXPECT_FALSE(fs::exists(homePath() + "/Library/escape.plist"));
    EXPECT_FALSE(fs::exists(preferencesPath()));
}

TEST_F(UserDefaultsTest, StandardStoreUsesTheDomainItIsGiven)
{
    // Set before the reset, so that the store opened next uses this domain. The end of the test
    // undoes both, because the standard store is shared with the tests that follow.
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
    // Nothing changes, so nothing is saved, and not even the folder is created.
    defaults.removeObjectForKey("Absent");
    EXPECT_FALSE(fs::exists(preferencesPath()));
}
