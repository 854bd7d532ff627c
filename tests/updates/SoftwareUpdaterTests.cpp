#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/TestingHooks.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::Date;
using platform::PlistValue;
using platform::SoftwareUpdater;
using testsupport::TestDesktop;

namespace {

// In seconds, like desktop.now() and unixTime(), so it can be added to either.
constexpr double day = 86'400;
constexpr const char* lastCheckKey = "UpdaterLastCheckTime";
constexpr const char* feedKey = "UpdaterFeedURL";
constexpr const char* automaticKey = "UpdaterAutomaticallyChecks";

// Makes a property list fragment. The value goes in unescaped, so it must not contain markup
// characters such as & or <.
std::string str(const std::string& value)
{
    return "<string>" + value + "</string>";
}

// An application whose Info.plist names a feed, as the main bundle.
struct SoftwareUpdaterTest : ::testing::Test {
    TestDesktop desktop;
    std::string bundlePath;

    void SetUp() override { useBundle("https://updates.example.com/vantory.plist"); }

    void useBundle(std::optional<std::string> feed, std::string version = "10")
    {
        std::vector<std::pair<std::string, std::string>> keys { { "CFBundleIdentifier", str("com.example.updating") },
            { "CFBundleExecutable", str("Updating") }, { "CFBundleVersion", str(version) } };
        if (feed)
            keys.push_back({ feedKey, str(*feed) });
        bundlePath = desktop.writeApp("Updating", keys);
        platform::Bundle::setMainBundlePath(bundlePath);
        platform::UserDefaults::resetStandardUserDefaults();
        platform::resetSharedUpdater();
    }
    platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
    std::optional<double> lastCheck() const
    {
        auto date = SoftwareUpdater::sharedUpdater()->lastUpdateCheckDate();
        return date ? std::optional<double>(date->unixTime()) : std::nullopt;
    }
};

TEST_F(SoftwareUpdaterTest, FirstCheckComesRightAfterStartThenOnceADay)
{
    double start = desktop.now();
    auto updater = SoftwareUpdater::sharedUpdater();
    EXPECT_FALSE(updater->lastUpdateCheckDate()) << "nothing checked before the run loop turns";
    desktop.runUntilIdle();
    EXPECT_EQ(lastCheck(), start);

    // 86,399 seconds after the first check the next one is still a second away.
    desktop.advance(day - 1);
    EXPECT_EQ(lastCheck(), start) << "not twice in a day";
    // The background check keeps to the schedule and returns false when none is due, unlike
    // checkForUpdates(), which a user may call early.
    EXPECT_FALSE(updater->checkForUpdatesInBackground());
    desktop.advance(1);
    EXPECT_EQ(lastCheck(), start + day);
    desktop.advance(3 * day);
    EXPECT_EQ(lastCheck(), start + 4 * day) << "one check a day while the app runs";
    EXPECT_EQ(SoftwareUpdater::sharedUpdater(), updater) << "one shared updater";
}

TEST_F(SoftwareUpdaterTest, LastCheckOfAnEarlierLaunchSetsWhenTheNextComes)
{
    double start = desktop.now();
    // Stored before the updater exists, as if left by an earlier launch. One hour of the day is
    // already used up, so the next check is due after 82,800 seconds: nothing at 82,799, a check
    // one second later.
    defaults().setObjectForKey(PlistValue(Date::fromUnixTime(start - 3600)), lastCheckKey);
    SoftwareUpdater::sharedUpdater();
    desktop.runUntilIdle();
    EXPECT_EQ(lastCheck(), start - 3600);
    desktop.advance(day - 3600 - 1);
    EXPECT_EQ(lastCheck(), start - 3600);
    desktop.advance(1);
    EXPECT_EQ(lastCheck(), start + day - 3600);
}

TEST_F(SoftwareUpdaterTest, StoredLastCheckSetFromOutsideIsReadSafely)
{
    struct Case {
        const char* what;
        PlistValue stored;
        bool readsAsDate;
    };
    double start = desktop.now();
    const Case cases[] = {
        { "a string", PlistValue(std::string("yesterday")), false },
        { "a number", PlistValue(start - 10.0), false },
        { "an array", PlistValue(platform::PlistArray {}), false },
        { "a date far ahead, as after the clock was set back", PlistValue(Date::fromUnixTime(start + 400 * day)), true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        platform::resetSharedUpdater();
        defaults().setObjectForKey(row.stored, lastCheckKey);
        auto updater = SoftwareUpdater::sharedUpdater();
        EXPECT_EQ(updater->lastUpdateCheckDate().has_value(), row.readsAsDate);
        EXPECT_TRUE(updater->isCheckDue());
        desktop.runUntilIdle();
        EXPECT_EQ(lastCheck(), desktop.now()) << "checked at once, and the date is sound again";
    }
    EXPECT_EQ(desktop.now(), start);
}

TEST_F(SoftwareUpdaterTest, WithoutAutomaticChecksOnlyTheUserChecks)
{
    defaults().setObjectForKey(PlistValue(false), automaticKey);
    auto updater = SoftwareUpdater::sharedUpdater();
    desktop.advance(3 * day);
    EXPECT_FALSE(updater->lastUpdateCheckDate());
    EXPECT_FALSE(updater->isCheckDue());
    // A check the user asks for runs although none is due, and its date is recorded like that of
    // an automatic one.
    EXPECT_TRUE(updater->checkForUpdates());
    EXPECT_EQ(lastCheck(), desktop.now());

    updater->setAutomaticallyChecksForUpdates(true);
    // No time has passed since the manual check, so a day after that check and a day after turning
    // the schedule on are the same moment.
    double turnedOn = desktop.now();
    desktop.advance(day);
    EXPECT_EQ(lastCheck(), turnedOn + day) << "the schedule starts when checks are turned on";
}

TEST_F(SoftwareUpdaterTest, AutomaticChecksPreferenceOfAnotherTypeCountsAsOn)
{
    // The text is not interpreted: a value that is not a boolean falls back to the default, which
    // is on, even when it says "off".
    defaults().setObjectForKey(PlistValue(std::string("off")), automaticKey);
    EXPECT_TRUE(SoftwareUpdater::sharedUpdater()->automaticallyChecksForUpdates());
}

TEST_F(SoftwareUpdaterTest, WithoutAFeedNothingIsChecked)
{
    // Replaces the bundle from SetUp, which does name a feed.
    useBundle(std::nullopt);
    auto updater = SoftwareUpdater::sharedUpdater();
    desktop.advance(2 * day);
    EXPECT_FALSE(updater->feedURL());
    EXPECT_FALSE(updater->checkForUpdates());
    EXPECT_FALSE(updater->lastUpdateCheckDate());

    updater->setFeedURL("https://elsewhere.example.com/feed.plist");
    desktop.runUntilIdle();
    EXPECT_EQ(lastCheck(), desktop.now()) << "a feed set later starts the schedule";
}

TEST_F(SoftwareUpdaterTest, FeedPreferenceComesBeforeTheBundlesOwn)
{
    auto updater = SoftwareUpdater::sharedUpdater();
    EXPECT_EQ(updater->feedURL(), "https://updates.example.com/vantory.plist");
    updater->setFeedURL("https://beta.example.com/vantory.plist");
    EXPECT_EQ(updater->feedURL(), "https://beta.example.com/vantory.plist");
    // Written straight to the preferences behind the updater's back. The same updater answers
    // differently at once, so feedURL() looks the preference up on each call.
    defaults().setObjectForKey(PlistValue(std::string()), feedKey);
    EXPECT_EQ(updater->feedURL(), "https://updates.example.com/vantory.plist") << "an empty address is none";
    defaults().setObjectForKey(PlistValue(std::int64_t(3)), feedKey);
    EXPECT_EQ(updater->feedURL(), "https://updates.example.com/vantory.plist") << "a number is no address";
    // Clearing the feed removes the key, here the number stored just before, and does not leave an
    // empty entry behind.
    updater->setFeedURL(std::nullopt);
    EXPECT_FALSE(defaults().objectForKey(feedKey));
}

TEST_F(SoftwareUpdaterTest, LocalFeedTellsOfANewerVersion)
{
    struct Case {
        const char* what;
        // Run when its row comes up; it creates the file, if the case has one, and returns the
        // address to check.
        std::function<std::string()> makeFeed;
        std::optional<std::string> available;
    };
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
    };
    auto entry = [](const std::string& version) { return "<dict><key>CFBundleVersion</key><string>" + version + "</string></dict>"; };
    // The functions hold plist and entry by reference, so both must outlive this table. Against
    // version 10, the list of 9, 12 and 11 yields 12, wherever it stands in the list. The
    // oversized feed is well formed and offers 99, so its size is the one reason to ignore it.
    const Case cases[] = {
        { "newest of a list", [&] { return desktop.writeFile("feed/a.plist", plist("<array>" + entry("9") + entry("12") + entry("11") + "</array>")); }, "12" },
        { "one entry, by file address", [&] { return "file://" + desktop.writeFile("feed/b.plist", plist(entry("10.1"))); }, "10.1" },
        { "nothing newer", [&] { return desktop.writeFile("feed/c.plist", plist(entry("10"))); }, std::nullopt },
        { "entries without a version", [&] { return desktop.writeFile("feed/d.plist", plist("<array><dict/><string>99</string></array>")); }, std::nullopt },
        { "not a property list", [&] { return desktop.writeFile("feed/e.plist", "<html>moved</html>"); }, std::nullopt },
        { "a folder", [&] { std::filesystem::create_directories(desktop.root() + "/feed/f.plist"); return desktop.root() + "/feed/f.plist"; }, std::nullopt },
        { "missing", [&] { return desktop.root() + "/feed/none.plist"; }, std::nullopt },
        { "too large", [&] { return desktop.writeFile("feed/g.plist", plist(entry("99") + std::string(SoftwareUpdater::maximumFeedSize, ' '))); }, std::nullopt },
    };
    auto updater = SoftwareUpdater::sharedUpdater();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        updater->setFeedURL(row.makeFeed());
        // Moves the clock so that the date of the previous row's check cannot pass for this one's.
        desktop.advance(1);
        EXPECT_TRUE(updater->checkForUpdates());
        // The updater is shared by the rows, so "nothing newer" also shows that the 10.1 found
        // just before is forgotten.
        EXPECT_EQ(updater->availableVersion(), row.available);
        EXPECT_EQ(lastCheck(), desktop.now()) << "the check counts even when the feed says nothing";
    }
}

TEST(CompareVersions, NumbersByValueAndTextAsText)
{
    // Parts compare as numbers, so 1.10 is above 1.9 and 010 equals 10. Missing parts count as
    // zero: 2 equals 2.0 but is below 2.0.1. The long row of nines exceeds a 64-bit integer and
    // must still be told from its neighbour. Text ranks above a number in the same place.
    const struct {
        const char* left;
        const char* right;
        int order;
    } cases[] = {
        { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 },
        { "2", "2.0", 0 },
        { "2.0.1", "2", 1 },
        { "010", "10", 0 },
        { "99999999999999999999999", "99999999999999999999998", 1 },
        { "1.0b2", "1.0b1", 1 },
        { "", "0", 0 },
        { "1.a", "1.1", 1 },
    };
    for (const auto& row : cases)
        EXPECT_EQ(platform::compareVersions(row.left, row.right), row.order) << row.left << " vs " << row.right;
}

} // namespace
