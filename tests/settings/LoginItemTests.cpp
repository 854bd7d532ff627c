#include "settings/LoginItem.h"

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/SharedFileList.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vantory;
using testsupport::TestDesktop;
namespace fs = std::filesystem;

namespace {

struct LoginItemTest : ::testing::Test {
    // Declared before loginItem, so the desktop is constructed first and destroyed last.
    TestDesktop desktop { TestDesktop::Options { true } };
    LoginItem loginItem;

    std::string vantory() const { return desktop.appPath("Vantory"); }
    // A copy of the bundle elsewhere, found by its file name.
    std::string copyElsewhere(const std::string& folder)
    {
        // The folder must begin with a slash because the parts are simply concatenated:
        // "/Users/user/Downloads" becomes root + "/Users/user/Downloads/Vantory.app".
        auto path = desktop.root() + folder + "/Vantory.app";
        fs::create_directories(path);
        return path;
    }
};

// Answers launchedAsLoginItem while the launch is being handled.
struct LaunchProbe : platform::ApplicationDelegate {
    // Empty until the callback runs, so a launch that never reaches the delegate fails even the
    // cases that expect false.
    std::optional<bool> answer;
    void applicationDidFinishLaunching(const platform::Notification&) override { answer = launchedAsLoginItem(); }
};

} // namespace

TEST_F(LoginItemTest, EnabledFollowsTheListAndTurningOnAddsAtTheTopEachTime)
{
    auto editor = desktop.appPath("Editor");
    desktop.addLoginItem(editor);
    EXPECT_FALSE(loginItem.enabled());

    loginItem.setEnabled(true);
    EXPECT_TRUE(loginItem.enabled());
    EXPECT_EQ(desktop.loginItemPaths(), (std::vector<std::string> { vantory(), editor }));

    // Turning on does not look for an existing entry: a second call takes the list from two paths
    // to three.
    loginItem.setEnabled(true);
    EXPECT_EQ(desktop.loginItemPaths(), (std::vector<std::string> { vantory(), vantory(), editor }));

    // One call has to remove both duplicates, while Editor stays because its file name differs.
    loginItem.setEnabled(false);
    EXPECT_FALSE(loginItem.enabled());
    EXPECT_EQ(desktop.loginItemPaths(), (std::vector<std::string> { editor }));
}

TEST_F(LoginItemTest, AnEntryWithTheBundleFileNameElsewhereCountsAndIsRemoved)
{
    // The match is by file name, so this copy counts although its path is not that of the
    // installed bundle.
    auto elsewhere = copyElsewhere("/Users/user/Downloads");
    desktop.addLoginItem(desktop.appPath("Notes"));
    desktop.addLoginItem(elsewhere);
    EXPECT_TRUE(loginItem.enabled());

    loginItem.setEnabled(false);
    EXPECT_EQ(desktop.loginItemPaths(), (std::vector<std::string> { desktop.appPath("Notes") }));
}

TEST_F(LoginItemTest, OnlyTheExactFileNameMatches)
{
    // Near misses of "Vantory.app": different case, an added suffix, and a missing extension.
    for (const char* name : { "vantory.app", "Vantory.app.bak", "Vantory" }) {
        auto path = desktop.root() + "/Applications/Other/" + name;
        fs::create_directories(path);
        desktop.addLoginItem(path);
    }
    EXPECT_FALSE(loginItem.enabled());
    loginItem.setEnabled(false);
    EXPECT_EQ(desktop.loginItemPaths().size(), 3u);
}

TEST_F(LoginItemTest, MatchingItemsAreInListOrderAndUnresolvableOnesAreIgnored)
{
    auto first = copyElsewhere("/Users/user/Desktop");
    // These two have the matching file name but are never created on disk, so what excludes them
    // is the failed resolution and not the name.
    auto unmounted = desktop.root() + "/Volumes/Backup/Vantory.app";
    auto gone = desktop.root() + "/Users/user/Trash/Vantory.app";
    // Each added entry goes to the top, so the list reads first, vantory(), unmounted, gone: the
    // reverse of these calls.
    desktop.addLoginItem(gone);
    desktop.addLoginItem(unmounted);
    desktop.addLoginItem(vantory());
    desktop.addLoginItem(first);

    auto list = platform::SharedFileList::create(platform::SharedFileList::Type::SessionLoginItems);
    ASSERT_TRUE(list);
    auto matching = LoginItem::matchingLoginItems(*list);
    ASSERT_EQ(matching.size(), 2u);
    constexpr auto flags = platform::SharedFileListResolutionFlags::NoUserInteraction | platform::SharedFileListResolutionFlags::DoNotMountVolumes;
    EXPECT_EQ(matching[0]->copyResolvedURL(flags), first);
    EXPECT_EQ(matching[1]->copyResolvedURL(flags), vantory());

    loginItem.setEnabled(false);
    EXPECT_EQ(desktop.loginItemPaths(), (std::vector<std::string> { unmounted, gone })) << "entries that cannot be resolved stay";
}

TEST_F(LoginItemTest, ObserversOfEnabledHearEveryWrite)
{
    int heard = 0;
    std::vector<bool> values;
    auto token = loginItem.observeValueForKey("enabled", [&] {
        ++heard;
        values.push_back(loginItem.enabled());
    });
    ASSERT_TRUE(token);
    EXPECT_FALSE(loginItem.observeValueForKey("enable", [] {}));

    loginItem.setEnabled(true);
    loginItem.setEnabled(false);
    EXPECT_EQ(values, (std::vector<bool> { true, false }));

    token.reset();
    loginItem.setEnabled(true);
    EXPECT_EQ(heard, 2);
}

TEST(LoginItemWithoutSystemTest, AnUnavailableListReadsFalseAndWritesNothing)
{
    TestDesktop desktop;
    LoginItem loginItem;
    EXPECT_FALSE(loginItem.enabled());
    // With no list to write to, the call returns quietly and the desktop's list stays empty.
    loginItem.setEnabled(true);
    EXPECT_TRUE(desktop.loginItemPaths().empty());
}

TEST(LaunchedAsLoginItemTest, TellsALoginLaunchFromOthers)
{
    struct Case {
        const char* name;
        desktop::LaunchOrigin origin;
        bool expected;
    } cases[] = {
        { "login item", desktop::LaunchOrigin::LoginItem, true },
        { "user", desktop::LaunchOrigin::User, false },
        { "no launch event", desktop::LaunchOrigin::System, false },
    };
    for (const auto& c : cases) {
        TestDesktop desktop;
        desktop.startApp(c.origin);
        auto probe = std::make_shared<LaunchProbe>();
        // The delegate has to be set before finishLaunching(), which calls it while the launch
        // event is still current.
        platform::Application::shared().setDelegate(probe);
        platform::Application::shared().finishLaunching();
        EXPECT_EQ(probe->answer, c.expected) << c.name;
        EXPECT_FALSE(launchedAsLoginItem()) << c.name << ": after the launch no event is current";
    }
}

TEST(LaunchedAsLoginItemTest, OnlyAnOpenApplicationEventWithTheLoginParameterCounts)
{
    // Compared with the accepted second row, the others lack the event or the parameter, or change
    // the parameter's value or the event's ID.
    struct Case {
        const char* name;
        std::optional<protocol::AppleEventRecord> event;
        bool expected;
    } cases[] = {
        { "none", std::nullopt, false },
        { "open, login", protocol::AppleEventRecord { "aevt", "oapp", { { "prdt", "lgit" } } }, true },
        { "open, no parameter", protocol::AppleEventRecord { "aevt", "oapp", {} }, false },
        { "open, other value", protocol::AppleEventRecord { "aevt", "oapp", { { "prdt", "abcd" } } }, false },
        { "reopen, login", protocol::AppleEventRecord { "aevt", "rapp", { { "prdt", "lgit" } } }, false },
    };
    auto& manager = platform::AppleEventManager::sharedAppleEventManager();
    for (const auto& c : cases) {
        manager.setCurrentAppleEvent(c.event ? std::optional(platform::AppleEventDescriptor::event(*c.event)) : std::nullopt);
        EXPECT_EQ(launchedAsLoginItem(), c.expected) << c.name;
    }
    // The manager is shared by the whole process, so the last case's event is cleared before
    // another test can see it.
    manager.setCurrentAppleEvent(std::nullopt);
}
