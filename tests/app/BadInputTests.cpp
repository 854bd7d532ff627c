/*
 * Launches Vantory with stored preferences of the wrong type or range, and with bundle information
 * that lacks keys, and checks that it falls back and keeps running. Both sets are tables: a row
 * prepares the desktop, the shared test body launches, and the row's check or expected title
 * decides. What is stored or written must be in place before launchVantory, because the launch is
 * what reads it.
 */
#include "tests/app/SwitcherFixture.h"

#include "app/bundle/MainBundle.h"
#include "platform/appkit/ScrubberTextItemView.h"
#include "platform/appkit/Scrubber.h"

#include <functional>

namespace apptest {
namespace {

using platform::PlistValue;

// Makes a property-list string element. The value goes in unescaped, so it must not contain markup
// characters such as an ampersand or a less-than sign.
std::string str(const std::string& value)
{
    return "<string>" + value + "</string>";
}

// The rows' checks read the desktop and the preferences from outside the fixture.
class BadInputTest : public SwitcherTest {
public:
    using SwitcherTest::desktop;
    using SwitcherTest::prefs;
};

// Each row stores a value of the wrong type or out of range from outside, launches, and
// checks that the reader took its fallback.
struct BadValue {
    // Becomes the test's name in the suite, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* key;
    PlistValue value;
    // Prepares the desktop before the value is stored; nullptr when the row needs nothing.
    std::function<void(BadInputTest&)> before;
    // Runs after the launch and holds the row's expectations.
    std::function<void(BadInputTest&, vantory::AppDelegate&)> check;
};

class PreferenceFallbacks : public BadInputTest, public ::testing::WithParamInterface<BadValue> { };

TEST_P(PreferenceFallbacks, ReaderTakesItsFallback)
{
    const auto& row = GetParam();
    // The VersionShown rows turn the mark off, because the row's own value has to be the one the
    // launch compares with the build.
    markBuildSeen = std::string(row.key) != "VersionShown";
    if (row.before)
        row.before(*this);
    prefs().setObjectForKey(row.value, row.key);
    // One pinned application is stored for every row, though only the HidePinned checks look at
    // it.
    prefs().setObjectForKey(PlistValue(platform::PlistArray { PlistValue("com.example.Pinned") }), "PinnedApps");

    launchVantory();
    row.check(*this, *delegate);
}

// Two entries, the pinned one and the running editor, show that the bad value reads as false and
// pinned applications are not hidden.
void pinnedComeFirst(BadInputTest&, vantory::AppDelegate& delegate)
{
    ASSERT_EQ(delegate.runningApps().size(), 2u);
    EXPECT_EQ(delegate.runningApps().front()->bundleIdentifier(), "com.example.Pinned");
}

void settingsOpen(BadInputTest& test, vantory::AppDelegate&)
{
    EXPECT_TRUE(vantory::SettingsWindowController::shared()) << "the stored value reads as 0, which is not build 1";
    // The launch also replaces the bad value with the current build number, 1.
    EXPECT_EQ(test.prefs().objectForKey("VersionShown"), PlistValue(1));
}

// For a stored 1.0: a whole real reads as the integer 1, which is the fixture's build, so the
// settings stay closed.
void settingsClosed(BadInputTest&, vantory::AppDelegate&)
{
    EXPECT_FALSE(vantory::SettingsWindowController::shared());
}

// Judges by the stored number: after the launch it is the current Control Strip process and no
// longer the row's value, which happens when the warm-up took the two to be different.
void lampwickRan(BadInputTest& test, vantory::AppDelegate&)
{
    auto pid = test.desktop.controlStrip();
    ASSERT_TRUE(pid);
    EXPECT_EQ(test.prefs().objectForKey("WarmControlStrip"), PlistValue(static_cast<long long>(*pid)));
}

// One alert means the garbage value did not switch the reminder off.
void reminded(BadInputTest& test, vantory::AppDelegate&)
{
    EXPECT_EQ(test.desktop.shownAlerts().size(), 1u);
}

void notReminded(BadInputTest& test, vantory::AppDelegate&)
{
    EXPECT_TRUE(test.desktop.shownAlerts().empty());
}

// Launched before Vantory, so that the list holds a running application next to the pinned one.
auto editorRunning = [](BadInputTest& test) { test.desktop.launch(editor); };

// Build time 1000000000 is far enough in the past for the update reminder. Identifier, name,
// version and the agent flag are written too, because this replaces the whole information of the
// bundle.
auto outdated = [](BadInputTest& test) {
    test.desktop.writeApp("Vantory", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") }, { "LSUIElement", "<true/>" }, { "BuildTimestamp", str("1000000000") } });
};

// A few rows hold usable values and mark the border of the fallback: HidePinned 0 is a plain
// false, VersionShown 1.0 counts as build 1, and IgnoreTimestamp true does silence the reminder.
// By contrast the string "1", the fraction 1.5 and the boolean true do not count as build 1, so
// those rows open the settings.
INSTANTIATE_TEST_SUITE_P(Cases, PreferenceFallbacks,
    ::testing::Values(BadValue { "HidePinnedGarbageString", "HidePinned", PlistValue("maybe"), editorRunning, pinnedComeFirst },
        BadValue { "HidePinnedData", "HidePinned", PlistValue(platform::Data { 1 }), editorRunning, pinnedComeFirst },
        BadValue { "HidePinnedArray", "HidePinned", PlistValue(platform::PlistArray { true }), editorRunning, pinnedComeFirst },
        BadValue { "HidePinnedZero", "HidePinned", PlistValue(0), editorRunning, pinnedComeFirst },
        BadValue { "VersionShownString", "VersionShown", PlistValue("1"), nullptr, settingsOpen },
        BadValue { "VersionShownFraction", "VersionShown", PlistValue(1.5), nullptr, settingsOpen },
        BadValue { "VersionShownBoolean", "VersionShown", PlistValue(true), nullptr, settingsOpen },
        BadValue { "VersionShownWholeReal", "VersionShown", PlistValue(1.0), nullptr, settingsClosed },
        BadValue { "WarmControlStripString", "WarmControlStrip", PlistValue("123"), nullptr, lampwickRan },
        BadValue { "WarmControlStripNegative", "WarmControlStrip", PlistValue(-5), nullptr, lampwickRan },
        BadValue { "WarmControlStripHuge", "WarmControlStrip", PlistValue(9.0e300), nullptr, lampwickRan },
        BadValue { "IgnoreTimestampGarbage", "IgnoreTimestamp", PlistValue("perhaps"), outdated, reminded },
        BadValue { "IgnoreTimestampData", "IgnoreTimestamp", PlistValue(platform::Data { 1 }), outdated, reminded },
        BadValue { "IgnoreTimestampTrue", "IgnoreTimestamp", PlistValue(true), outdated, notReminded }),
    [](const auto& row) { return std::string(row.param.name); });

// ---- a bundle that lacks information the launch reads ----

struct MissingKey {
    const char* name;
    // The complete information written for the bundle; a key left out here is missing at launch.
    std::vector<std::pair<std::string, std::string>> info;
    // The title expected in the first item of the application list.
    const char* title;
};

class MissingInfoKeys : public BadInputTest, public ::testing::WithParamInterface<MissingKey> { };

TEST_P(MissingInfoKeys, VantoryKeepsRunning)
{
    // Replaces the bundle's information before the launch, which reads it.
    desktop.writeApp("Vantory", GetParam().info);

    launchVantory();

    EXPECT_TRUE(desktop.isAppRunning());
    ASSERT_TRUE(delegate->appListTouchBar());
    // Item 0 of the scrubber is the title. The cast gives null for another kind of view, which the
    // next assertion reports.
    auto title = std::dynamic_pointer_cast<platform::ScrubberTextItemView>(delegate->scrubber()->itemViewForItemAtIndex(0));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), GetParam().title);
    ASSERT_TRUE(vantory::controlStripItem());
    // A build time that is missing or not a number must not lead to the update reminder.
    EXPECT_TRUE(desktop.shownAlerts().empty());
    // The toggle and the Control Strip still work.
    delegate->toggleAppList();
    // The launch left the list showing, so a single toggle hides it.
    EXPECT_FALSE(delegate->appListTouchBar());
}

// The first five rows each spoil one key and still expect the title "Vantory", even without
// CFBundleName. The last row names the bundle "Switcher", which proves that the title is read from
// the bundle when the name is there.
INSTANTIATE_TEST_SUITE_P(Cases, MissingInfoKeys,
    ::testing::Values(MissingKey { "NoIdentifier", { { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") }, { "BuildTimestamp", str("1800000000") } }, "Vantory" },
        MissingKey { "NoName", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") }, { "BuildTimestamp", str("1800000000") } }, "Vantory" },
        MissingKey { "NoVersion", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") }, { "BuildTimestamp", str("1800000000") } }, "Vantory" },
        MissingKey { "NoBuildTimestamp", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") } }, "Vantory" },
        MissingKey { "TimestampNotANumber", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") }, { "BuildTimestamp", "<dict/>" } }, "Vantory" },
        MissingKey { "OtherName", { { "CFBundleIdentifier", str(vantoryIdentifier) }, { "CFBundleName", str("Switcher") }, { "CFBundleExecutable", str("Vantory") }, { "CFBundleVersion", str("1") } }, "Switcher" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BadInputTest, BundleWithoutIdentifierNamesItsBarsAfterTheShippedIdentifier)
{
    // Besides the identifier, the version and the build time are left out here too.
    desktop.writeApp("Vantory", { { "CFBundleName", str("Vantory") }, { "CFBundleExecutable", str("Vantory") } });
    launchVantory();

    EXPECT_EQ(vantory::MainBundle::identifier(), "com.example.vantory");
    // The suffix is joined with a dot to the fallback identifier, so the bars keep usable names.
    EXPECT_EQ(vantory::MainBundle::identifierWithSuffix("applist"), "com.example.vantory.applist");
}

} // namespace
} // namespace apptest
