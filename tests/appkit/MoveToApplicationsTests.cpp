/*
 * Follows an app bundle as it is offered a move into the Applications folder, and through the
 * moves, refusals and failures that result. A test puts a copy of the bundle in some folder of a
 * TestDesktop, names it as the app's place with setAppBundlePath and then calls startApp, since
 * the offer depends on where the running app lies. An alert's answer has to be queued with
 * answerNextAlert before the call that shows it. The outcome is then compared with the files on
 * disk and the alerts that were shown.
 */
#include "platform/appkit/Alert.h"
#include "platform/appkit/MoveToApplications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using platform::MoveToApplicationsOutcome;
using testsupport::TestDesktop;

namespace fs = std::filesystem;

namespace {

constexpr const char* suppressKey = "moveToApplicationsFolderAlertSuppress";

// The app under test started from ROOT/Users/user/Downloads, as after a download.
struct MoveToApplicationsTest : ::testing::Test {
    TestDesktop desktop;
    std::string downloaded;
    std::string destination;

    void SetUp() override
    {
        downloaded = desktop.copyApp("Users/user/Downloads");
        // The desktop comes with the app already in Applications; a bundle left there would take
        // the destination's name and make the move fail.
        fs::remove_all(desktop.appPath("Vantory"));
        destination = desktop.appPath("Vantory");
        desktop.setAppBundlePath(downloaded);
        desktop.startApp();
    }

    platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
    static bool isCompleteBundle(const std::string& path)
    {
        // One file from each of three places in the bundle, so a half-copied bundle does not pass.
        // The executable's name differs from the bundle's.
        return fs::is_regular_file(path + "/Contents/Info.plist") && fs::is_regular_file(path + "/Contents/MacOS/Lampwick")
            && fs::is_regular_file(path + "/Contents/Resources/StarTemplate.png");
    }
};

TEST_F(MoveToApplicationsTest, OffersTheMoveWithTwoButtonsAndAnAskNoMoreBox)
{
    auto result = platform::moveToApplicationsFolderIfNecessary();
    ASSERT_EQ(desktop.shownAlerts().size(), 1u);
    const auto& alert = desktop.shownAlerts()[0].alert;
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Move to Applications Folder", "Do Not Move" }));
    EXPECT_TRUE(alert.showsSuppressionButton);
    EXPECT_FALSE(alert.messageText.empty());
    EXPECT_EQ(result.outcome, MoveToApplicationsOutcome::Declined) << "unanswered, it ends with the last button: no move";
    EXPECT_TRUE(isCompleteBundle(downloaded));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(defaults().objectForKey(suppressKey)) << "a plain no is asked again next time";
}

TEST_F(MoveToApplicationsTest, MoveTakesTheBundleIntoApplicationsAndGoesOnFromThere)
{
    // Answers are indexes into the alert's buttons: 0 is the move and 1 is the refusal. A second
    // argument of true ticks the suppression box.
    desktop.answerNextAlert(0);
    auto result = platform::moveToApplicationsFolderIfNecessary();
    EXPECT_EQ(result.outcome, MoveToApplicationsOutcome::Moved);
    EXPECT_EQ(result.bundlePath, destination);
    EXPECT_TRUE(isCompleteBundle(destination));
    EXPECT_FALSE(fs::exists(downloaded));
    EXPECT_EQ(platform::Bundle::mainBundle()->bundlePath(), destination) << "resources are found at the new place";
    EXPECT_EQ(desktop.shownAlerts().size(), 1u) << "no failure to report";

    // No answer is queued for this second call: the location alone has to end it before any alert.
    auto again = platform::moveToApplicationsFolderIfNecessary();
    EXPECT_EQ(again.outcome, MoveToApplicationsOutcome::AlreadyInApplications);
    EXPECT_EQ(desktop.shownAlerts().size(), 1u) << "nothing asked from the Applications folder";
}

TEST_F(MoveToApplicationsTest, DoNotAskAgainIsStoredAndHonoured)
{
    desktop.answerNextAlert(1, true);
    EXPECT_EQ(platform::moveToApplicationsFolderIfNecessary().outcome, MoveToApplicationsOutcome::Declined);
    auto stored = defaults().objectForKey(suppressKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->boolean(), true);

    // This answer should stay unused. If the alert came up again it would choose the move, and the
    // outcome, the alert count and the bundle's place would all show it.
    desktop.answerNextAlert(0);
    EXPECT_EQ(platform::moveToApplicationsFolderIfNecessary().outcome, MoveToApplicationsOutcome::Suppressed);
    EXPECT_EQ(desktop.shownAlerts().size(), 1u);
    EXPECT_TRUE(isCompleteBundle(downloaded));
}

TEST_F(MoveToApplicationsTest, SuppressionTickedWithMoveIsNotStored)
{
    // The box counts only together with a refusal: ticked with a move, it leaves no trace in the
    // defaults.
    desktop.answerNextAlert(0, true);
    EXPECT_EQ(platform::moveToApplicationsFolderIfNecessary().outcome, MoveToApplicationsOutcome::Moved);
    EXPECT_FALSE(defaults().objectForKey(suppressKey));
}

TEST_F(MoveToApplicationsTest, SuppressionSetFromOutsideIsReadAsTheStoreReadsBooleans)
{
    const struct {
        platform::PlistValue value;
        bool suppresses;
    } cases[] = {
        { platform::PlistValue(true), true },
        { platform::PlistValue(false), false },
        { platform::PlistValue(std::int64_t(1)), true },
        { platform::PlistValue(std::string("YES")), true },
        { platform::PlistValue(std::string("garbage")), false },
        { platform::PlistValue(platform::PlistArray {}), false },
    };
    // All rows share one desktop. A row that does not suppress shows an alert that nobody answers,
    // which counts as a refusal, so the bundle stays put for the next row and alerts are counted
    // from shownBefore.
    for (const auto& row : cases) {
        defaults().setObjectForKey(row.value, suppressKey);
        auto shownBefore = desktop.shownAlerts().size();
        auto outcome = platform::moveToApplicationsFolderIfNecessary().outcome;
        EXPECT_EQ(outcome == MoveToApplicationsOutcome::Suppressed, row.suppresses);
        EXPECT_EQ(desktop.shownAlerts().size() == shownBefore, row.suppresses);
    }
    EXPECT_TRUE(isCompleteBundle(downloaded));
}

TEST_F(MoveToApplicationsTest, FailedMoveKeepsTheBundleAndSaysSo)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> check;
    };
    const std::string applications = desktop.root() + "/Applications";
    // The link's row looks at the link itself, because a test that follows links would take a
    // dangling one for a free name.
    const Case cases[] = {
        { "a folder of that name already there",
            [&] { desktop.writeFile("Applications/Vantory.app/Contents/Info.plist", "theirs"); },
            [&] { EXPECT_TRUE(fs::is_regular_file(destination + "/Contents/Info.plist")) << "the other folder is not touched"; } },
        { "an empty folder of that name already there", [&] { fs::create_directories(destination); },
            [&] { EXPECT_TRUE(fs::is_directory(destination)); } },
        { "a file of that name already there", [&] { desktop.writeFile("Applications/Vantory.app", "a file"); },
            [&] { EXPECT_TRUE(fs::is_regular_file(destination)); } },
        { "a dangling link of that name", [&] { fs::create_symlink(desktop.root() + "/nowhere", destination); },
            [&] { EXPECT_TRUE(fs::is_symlink(fs::symlink_status(destination))); } },
        { "no Applications folder but a file in its place",
            [&] {
                fs::remove_all(applications);
                desktop.writeFile("Applications", "not a folder");
            },
            [&] { EXPECT_TRUE(fs::is_regular_file(applications)); } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Rows leave files, folders or links behind, and the last turns the folder itself into a
        // file, so each starts from an empty Applications folder.
        fs::remove_all(applications);
        fs::create_directories(applications);
        row.prepare();
        auto shownBefore = desktop.shownAlerts().size();
        desktop.answerNextAlert(0);
        auto result = platform::moveToApplicationsFolderIfNecessary();
        EXPECT_EQ(result.outcome, MoveToApplicationsOutcome::Failed);
        EXPECT_TRUE(result.failure);
        EXPECT_EQ(result.bundlePath, downloaded);
        EXPECT_TRUE(isCompleteBundle(downloaded));
        EXPECT_EQ(platform::Bundle::mainBundle()->bundlePath(), downloaded);
        row.check();
        ASSERT_EQ(desktop.shownAlerts().size(), shownBefore + 2) << "the offer, then the failure";
        EXPECT_EQ(desktop.shownAlerts().back().alert.style, platform::AlertStyle::Critical);
    }
}

TEST_F(MoveToApplicationsTest, FolderThatCannotBeWrittenKeepsTheBundle)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    auto applications = desktop.root() + "/Applications";
    // Read and execute without write let the folder be listed and entered, but no entry can be
    // created in it.
    fs::permissions(applications, fs::perms::owner_read | fs::perms::owner_exec);
    desktop.answerNextAlert(0);
    auto result = platform::moveToApplicationsFolderIfNecessary();
    // Restored before the expectations, so the folder does not stay locked whatever they find.
    fs::permissions(applications, fs::perms::owner_all);
    EXPECT_EQ(result.outcome, MoveToApplicationsOutcome::Failed);
    EXPECT_TRUE(isCompleteBundle(downloaded));
}

TEST(MoveBundleIntoFolder, AcrossVolumesCopiesThenRemovesTheOriginal)
{
    // /dev/shm is a memory file system on most machines, another volume than the temporary folder.
    TestDesktop desktop;
    std::error_code error;
    auto other = fs::path("/dev/shm");
    struct stat here {
    }, there {};
    // Equal device numbers mean one volume, where a plain rename would do and the copying way
    // would not be tried.
    if (!fs::is_directory(other, error) || ::stat(desktop.root().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0
        || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume here";
    // The process id keeps runs at the same time apart, since this folder lies outside the
    // desktop's own root. That is also why the test removes it itself at the end.
    auto source = other / ("vantory-move-" + std::to_string(::getpid())) / "Vantory.app";
    fs::remove_all(source.parent_path());
    fs::create_directories(source.parent_path());
    fs::copy(desktop.appPath("Vantory"), source, fs::copy_options::recursive);
    // The user's own Applications folder serves as target because the main one still holds the
    // bundle that is copied from and compared with.
    auto target = desktop.root() + "/Users/user/Applications";
    fs::create_directories(target);

    auto moved = platform::moveBundleIntoFolder(source.string(), target);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved.value(), target + "/Vantory.app");
    EXPECT_TRUE(fs::is_regular_file(target + "/Vantory.app/Contents/MacOS/Lampwick"));
    // Permissions are compared with the bundle that never moved, as a copy that lost the execute
    // bit could not be started.
    EXPECT_TRUE(fs::status(target + "/Vantory.app/Contents/MacOS/Lampwick").permissions() == fs::status(desktop.appPath("Vantory") + "/Contents/MacOS/Lampwick").permissions());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(target + "/.Vantory.app.moving")) << "no copy left under its temporary name";

    // A second copy on the other volume cannot replace the first.
    fs::create_directories(source.parent_path());
    fs::copy(desktop.appPath("Vantory"), source, fs::copy_options::recursive);
    EXPECT_FALSE(platform::moveBundleIntoFolder(source.string(), target));
    EXPECT_TRUE(fs::is_regular_file(source / "Contents/Info.plist"));
    fs::remove_all(source.parent_path());
}

struct NoPromptCase {
    const char* what;
    // Relative to the desktop's root. An ending of .noapp tells the test to take the .app ending
    // off the bundle.
    const char* folder;
    MoveToApplicationsOutcome outcome;
};

struct MoveToApplicationsNoPromptTest : ::testing::TestWithParam<NoPromptCase> { };

TEST_P(MoveToApplicationsNoPromptTest, AsksNothing)
{
    TestDesktop desktop;
    auto path = desktop.copyApp(GetParam().folder);
    if (std::string(GetParam().folder).ends_with(".noapp")) {
        // The .. is resolved through the bundle folder, which exists until the rename, so
        // Vantory.app becomes Vantory beside it. Afterwards that path leads nowhere, which is why
        // the next line builds a plain one from the parent.
        fs::rename(path, path + "/../Vantory");
        path = fs::path(path).parent_path().string() + "/Vantory";
    }
    desktop.setAppBundlePath(path);
    desktop.startApp();
    auto result = platform::moveToApplicationsFolderIfNecessary();
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_TRUE(desktop.shownAlerts().empty());
    EXPECT_TRUE(fs::is_regular_file(path + "/Contents/Info.plist"));
}

INSTANTIATE_TEST_SUITE_P(Places, MoveToApplicationsNoPromptTest,
    ::testing::Values(NoPromptCase { "Applications", "Applications", MoveToApplicationsOutcome::AlreadyInApplications },
        NoPromptCase { "a folder in Applications", "Applications/Utilities", MoveToApplicationsOutcome::AlreadyInApplications },
        NoPromptCase { "the user's Applications", "Users/user/Applications", MoveToApplicationsOutcome::AlreadyInApplications },
        NoPromptCase { "not an application bundle", "Users/user/Downloads.noapp", MoveToApplicationsOutcome::NotAnApplicationBundle }),
    [](const auto& param) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "the user's Applications"
        // becomes the_user_s_Applications. The cast matters because isalnum is undefined for a
        // negative char.
        for (char c : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(IsInApplicationsFolder, NameThatOnlyStartsLikeApplicationsIsOutside)
{
    TestDesktop desktop;
    // The comparison has to stop at whole path components and after .. is resolved: the second
    // path is really Vantory.app directly under the root. The folder itself is not inside itself,
    // and a trailing slash changes nothing.
    EXPECT_FALSE(platform::isInApplicationsFolder(desktop.root() + "/ApplicationsOld/Vantory.app"));
    EXPECT_FALSE(platform::isInApplicationsFolder(desktop.root() + "/Applications/../Vantory.app"));
    EXPECT_FALSE(platform::isInApplicationsFolder(desktop.root() + "/Applications"));
    EXPECT_TRUE(platform::isInApplicationsFolder(desktop.root() + "/Applications/Vantory.app/"));
}

} // namespace
