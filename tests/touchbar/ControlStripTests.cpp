#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/GestureRecognizer.h"
#include "platform/appkit/Image.h"
#include "platform/foundation/Task.h"
#include "touchbar/ControlStrip.h"
#include "touchbar/TouchBarTray.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>

namespace touchbartest {
namespace {

using apptest::vantoryIdentifier;
using platform::PlistValue;

// One string serves for the tray, for the presence in the strip and for finding the item's view
// through the driver.
const std::string controlStripId = std::string(vantoryIdentifier) + ".controlStrip";

class ControlStripTest : public apptest::SwitcherTest {
protected:
    // Null when there is no item and also when its view is not a button, so one assertion covers
    // both.
    std::shared_ptr<platform::Button> button()
    {
        const auto& item = vantory::controlStripItem();
        return item ? std::dynamic_pointer_cast<platform::Button>(item->view()) : nullptr;
    }

    // Passing nullopt removes the stored value. The loop has to run before anything is checked,
    // because the change reaches the button through the binding.
    void setButtonPreference(std::optional<PlistValue> value)
    {
        prefs().setObjectForKey(std::move(value), "ControlStrip");
        desktop.runUntilIdle();
    }
};

TEST_F(ControlStripTest, ButtonFollowsThePreferenceThroughTheBinding)
{
    launchVantory();
    EXPECT_EQ(vantory::controlStripIdentifier(), "com.example.vantory.controlStrip");
    ASSERT_TRUE(vantory::controlStripItem());
    EXPECT_TRUE(delegate->visibleInControlStrip());
    EXPECT_TRUE(driver.trayItem(controlStripId));
    EXPECT_TRUE(driver.controlStripPresence(controlStripId));
    // Kept for comparison: switching the preference off and on must make a new item and not bring
    // this one back.
    auto first = vantory::controlStripItem();

    setButtonPreference(PlistValue(false));
    EXPECT_FALSE(delegate->visibleInControlStrip());
    EXPECT_FALSE(vantory::controlStripItem());
    EXPECT_FALSE(driver.trayItem(controlStripId));
    EXPECT_FALSE(driver.controlStripPresence(controlStripId));

    setButtonPreference(PlistValue(true));
    ASSERT_TRUE(vantory::controlStripItem());
    EXPECT_NE(vantory::controlStripItem(), first);
    EXPECT_TRUE(driver.controlStripPresence(controlStripId));

    // Removed: the registered default (true) shows through.
    setButtonPreference(std::nullopt);
    EXPECT_TRUE(vantory::controlStripItem());
    EXPECT_TRUE(vantory::controlStripItemAdded());
}

TEST_F(ControlStripTest, OffFromTheStartAddsNothing)
{
    // Stored before the launch, so the button must never be added, as opposed to being added and
    // then removed.
    prefs().setObjectForKey(PlistValue(false), "ControlStrip");
    launchVantory();

    EXPECT_FALSE(vantory::controlStripItem());
    EXPECT_FALSE(vantory::controlStripItemAdded());
    EXPECT_FALSE(driver.trayItem(controlStripId));
}

TEST_F(ControlStripTest, PresenceTwiceWithTrueKeepsTheSameItem)
{
    launchVantory();
    auto item = vantory::controlStripItem();

    // The item is already there, so asking for it again must leave it alone. Making another would
    // replace the button on the strip for no reason.
    vantory::setControlStripItemPresent(true);

    EXPECT_EQ(vantory::controlStripItem(), item);
}

TEST_F(ControlStripTest, ButtonIsAnImageButtonNamedAfterTheBundle)
{
    launchVantory();
    auto shown = button();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->image());
    // The size is fixed at 20 by 20 whatever the source image measures. Being a template, the
    // image is drawn by AppKit from its alpha channel alone.
    EXPECT_EQ(shown->image()->size().width, 20);
    EXPECT_EQ(shown->image()->size().height, 20);
    EXPECT_TRUE(shown->image()->isTemplate());
    EXPECT_EQ(shown->accessibilityTitle(), "Vantory");
    ASSERT_EQ(shown->gestureRecognizers().size(), 1u);
    EXPECT_EQ(shown->gestureRecognizers()[0]->allowedTouchTypes(), platform::TouchTypeMaskDirect);
}

TEST_F(ControlStripTest, HoldingTheButtonOpensTheSettings)
{
    launchVantory();
    auto item = driver.findItem(controlStripId);
    ASSERT_TRUE(item);
    auto buttons = testsupport::TouchBarDriver::descendants(item->node, "button");
    ASSERT_FALSE(buttons.empty());

    ASSERT_TRUE(driver.pressAndHold(testsupport::ShownView { item->process, buttons.front() }, 1.0));

    ASSERT_TRUE(vantory::SettingsWindowController::shared());
    // At least once rather than exactly once, since a single hold can deliver more than one action
    // message.
    EXPECT_GE(vantory::SettingsWindowController::shared()->timesShown(), 1u);
}

// The recognizer sends its action when the hold begins and again when it ends; each message
// reaches the hold handler, whatever state it reports.
TEST_F(ControlStripTest, EveryActionMessageOfTheHoldCallsTheHoldHandler)
{
    launchVantory();
    std::size_t calls = 0;
    // The accessor returns something assignable, so this swaps the action of the hold for a
    // counter and the settings window stays out of the test.
    vantory::ButtonActionHandler::holdHandler() = [&calls] { ++calls; };
    auto item = driver.findItem(controlStripId);
    ASSERT_TRUE(item);
    auto buttons = testsupport::TouchBarDriver::descendants(item->node, "button");
    ASSERT_FALSE(buttons.empty());

    ASSERT_TRUE(driver.pressAndHold(testsupport::ShownView { item->process, buttons.front() }, 1.0));

    // One message for the start of the hold and one for its end make two. A handler that filtered
    // by state would stop at one.
    EXPECT_GE(calls, 2u);
}

struct IconCase {
    const char* name;
    // What "IconPath" names: a file written with this content, a folder, or a value of
    // another type.
    enum class Kind { validImage,
        garbage,
        folder,
        huge,
        missing,
        number,
        empty } kind;
    // When false, the icon of the applications folder is expected in place of the configured file.
    bool usesTheFile;
};

class IconPathTable : public ControlStripTest, public ::testing::WithParamInterface<IconCase> { };

TEST_P(IconPathTable, OnlyAReadableImageFileIsUsedElseTheApplicationsFolderIcon)
{
    // The absolute path for the preference; writeFile takes the same location relative to the
    // root. The two spellings have to stay in step.
    auto path = root() + "/Users/user/icon.png";
    switch (GetParam().kind) {
    case IconCase::Kind::validImage:
        desktop.writeFile("Users/user/icon.png", testsupport::tinyPng(64, 48));
        break;
    case IconCase::Kind::garbage:
        desktop.writeFile("Users/user/icon.png", "this is not an image");
        break;
    case IconCase::Kind::folder:
        std::filesystem::create_directories(path);
        break;
    case IconCase::Kind::huge: {
        // Sparse: a PNG header, then a hole far past any icon's size.
        auto written = desktop.writeFile("Users/user/icon.png", testsupport::tinyPng(4, 4));
        // Grows the file to 16 times 2^20 bytes, which is 16,777,216. The start is still a proper
        // PNG, so its size is what has to rule it out.
        std::filesystem::resize_file(written, std::uintmax_t { 16 } << 20);
        break;
    }
    // Nothing is written for these. The missing file still gets its path stored below, while the
    // other two store a value that is no usable path.
    case IconCase::Kind::missing:
    case IconCase::Kind::number:
    case IconCase::Kind::empty:
        break;
    }
    if (GetParam().kind == IconCase::Kind::number)
        prefs().setObjectForKey(PlistValue(42), "IconPath");
    else if (GetParam().kind == IconCase::Kind::empty)
        prefs().setObjectForKey(PlistValue(""), "IconPath");
    else
        prefs().setObjectForKey(PlistValue(path), "IconPath");

    // The file and the preference are both ready by now, because the launch makes the button and
    // picks its icon.
    launchVantory();

    auto shown = button();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->image());
    ASSERT_TRUE(shown->image()->filePath());
    if (GetParam().usesTheFile)
        EXPECT_EQ(*shown->image()->filePath(), path);
    else
        EXPECT_EQ(std::filesystem::path(*shown->image()->filePath()).filename(), "SidebarApplicationsFolder.icns");
    // The valid file is 64 by 48, so a width of 20 shows that the image is resized. The checks
    // after the choice of file apply to the fallback icon too.
    EXPECT_EQ(shown->image()->size().width, 20);
    EXPECT_TRUE(shown->image()->isTemplate());
}

INSTANTIATE_TEST_SUITE_P(Cases, IconPathTable,
    ::testing::Values(IconCase { "ValidImageOfAnySize", IconCase::Kind::validImage, true },
        IconCase { "Garbage", IconCase::Kind::garbage, false }, IconCase { "Folder", IconCase::Kind::folder, false },
        IconCase { "HugeFile", IconCase::Kind::huge, false }, IconCase { "MissingFile", IconCase::Kind::missing, false },
        IconCase { "NotAString", IconCase::Kind::number, false }, IconCase { "EmptyString", IconCase::Kind::empty, false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ControlStripTest, WithoutTheApplicationsFolderIconTheFlowViewImageIsUsed)
{
    // Removed before the launch, and IconPath is not set, so neither file is available and a named
    // system image is the last choice.
    std::filesystem::remove(root() + "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/SidebarApplicationsFolder.icns");
    launchVantory();

    ASSERT_TRUE(button() && button()->image());
    EXPECT_EQ(button()->image()->name(), std::string(platform::ImageNameFlowViewTemplate));
    EXPECT_TRUE(button()->image()->isTemplate());
}

TEST_F(ControlStripTest, IconPathIsReadAgainWhenTheButtonIsMadeAgain)
{
    launchVantory();
    desktop.writeFile("Users/user/icon.png", testsupport::tinyPng(8, 8));
    prefs().setObjectForKey(PlistValue(root() + "/Users/user/icon.png"), "IconPath");
    // Storing a new path does not touch the existing button. Switching it off and on makes a new
    // one, and that one reads the path.
    setButtonPreference(PlistValue(false));
    setButtonPreference(PlistValue(true));

    ASSERT_TRUE(button() && button()->image() && button()->image()->filePath());
    EXPECT_EQ(*button()->image()->filePath(), root() + "/Users/user/icon.png");
}

struct WrongPreference {
    const char* name;
    PlistValue value;
    // Whether the button is expected after a launch with this value.
    bool present;
};

class ControlStripPreferenceTable : public ControlStripTest, public ::testing::WithParamInterface<WrongPreference> { };

// The binding reads the stored value as the store's boolForKey reads it, at launch and when it
// changes while Vantory runs.
TEST_P(ControlStripPreferenceTable, ValueIsReadAsTheStoresBooleanReading)
{
    prefs().setObjectForKey(GetParam().value, "ControlStrip");
    launchVantory();

    EXPECT_EQ(static_cast<bool>(vantory::controlStripItem()), GetParam().present);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().boolForKey("ControlStrip"), GetParam().present);

    setButtonPreference(PlistValue(!GetParam().present));
    setButtonPreference(GetParam().value);
    EXPECT_EQ(static_cast<bool>(vantory::controlStripItem()), GetParam().present) << "changed while running";
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlStripPreferenceTable,
    ::testing::Values(WrongPreference { "StringNO", PlistValue("NO"), false }, WrongPreference { "StringZero", PlistValue("0"), false },
        WrongPreference { "String", PlistValue("no"), false }, WrongPreference { "StringYES", PlistValue("YES"), true },
        WrongPreference { "StringOne", PlistValue("1"), true }, WrongPreference { "Two", PlistValue(2), true },
        WrongPreference { "Data", PlistValue(platform::Data { 0 }), false }, WrongPreference { "Zero", PlistValue(0), false },
        WrongPreference { "One", PlistValue(1), true }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ControlStripTest, WithoutThePresenceFunctionsVisibilityReadsFalseAndTheTrayStillWorks)
{
    launchVantory();
    // These are function pointers shared by the whole process, and null stands for a system that
    // lacks them. Setting and reading the presence must test for that before calling.
    platform::DFRElementGetControlStripPresenceForIdentifier = nullptr;
    platform::DFRElementSetControlStripPresenceForIdentifier = nullptr;
    auto item = std::make_shared<platform::CustomTouchBarItem>("com.example.vantory.test");

    vantory::addToTray(item);
    vantory::setVisibleInTray(*item, true);

    // The tray does not go through those two pointers, so adding and removing an item still works.
    EXPECT_TRUE(driver.trayItem("com.example.vantory.test"));
    EXPECT_FALSE(vantory::visibleInTray(*item));
    EXPECT_FALSE(driver.controlStripPresence("com.example.vantory.test"));
    vantory::removeFromTray(item);
    EXPECT_FALSE(driver.trayItem("com.example.vantory.test"));

    // Later tests in the process need the pointers back. The checks before this line are all of
    // the EXPECT kind, which carry on after a failure, so the restore is reached.
    platform::restoreControlStripPresenceFunctions();
    // The item has left the tray by now, so this also shows that the presence is recorded by
    // identifier and does not need a tray entry.
    vantory::setVisibleInTray(*item, true);
    EXPECT_TRUE(vantory::visibleInTray(*item));
}

// A Lampwick that never ends: the launch still finishes, with the switcher and the button,
// and the helper keeps running until it is let go.
TEST_F(ControlStripTest, HungLampwickDoesNotHoldTheLaunch)
{
    vantory::setLampwickTimeLimitForTesting(0.5);
    auto gate = root() + "/lampwick-gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto ran = root() + "/lampwick-ran";
    desktop.writeFile("Applications/Vantory.app/Contents/MacOS/Lampwick", "#!/bin/sh\ntouch '" + ran + "'\nread line < '" + gate + "'\n");
    std::filesystem::permissions(lampwickPath(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);

    launchVantory();

    EXPECT_TRUE(std::filesystem::exists(ran));
    EXPECT_TRUE(vantory::controlStripItem());
    EXPECT_TRUE(driver.shownBar());
    std::ofstream(gate) << "go\n";
}

// Runs the built helper as a real process, without the fixture and its simulated desktop. It has
// to end by itself with status 0, or waitUntilExit() would not return.
TEST(Lampwick, ExitsWithZeroWithoutASystem)
{
    const char* binary = std::getenv("VANTORY_BINARY_DIR");
    if (!binary)
        GTEST_SKIP() << "VANTORY_BINARY_DIR is set by CTest";
    platform::Task task;
    task.setExecutablePath(std::string(binary) + "/Vantory.app/Contents/MacOS/Lampwick");
    ASSERT_TRUE(task.launch());
    task.waitUntilExit();
    EXPECT_EQ(task.terminationStatus(), 0);
}

} // namespace
} // namespace touchbartest
