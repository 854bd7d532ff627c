#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/GroupTouchBarItem.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/SegmentedControl.h"
#include "touchbar/ContextCommand.h"
#include "touchbar/ContextSegmentedControl.h"
#include "touchbar/ContextTouchBar.h"

#include <filesystem>

namespace touchbartest {
namespace {

using apptest::browser;
using apptest::editor;
using apptest::notes;
using apptest::vantoryIdentifier;

class ContextBarTest : public apptest::SwitcherTest {
protected:
    // Notes is pinned before the launch and never started here, which makes it the pinned entry
    // without a process. The two applications follow in launch order, so the list reads notes,
    // editor, browser; other tests rely on that order.
    void SetUp() override
    {
        prefs().setObjectForKey(platform::PlistValue(platform::PlistArray { platform::PlistValue(notes) }), "PinnedApps");
        launchVantory();
        editorPid = launchApp(editor);
        launchApp(browser);
        delegate->showAppList();
    }

    // Holds the entry's icon long enough for the default hold duration.
    void holdEntry(const std::string& identifier)
    {
        auto view = entryView(identifier);
        // A failed assertion leaves only this helper. The calling test goes on, so tests check the
        // bar themselves before using it.
        ASSERT_TRUE(view);
        // The hold of 0.25 seconds lies just above the default of 0.2.
        ASSERT_TRUE(driver.pressAndHold(*view, 0.25));
    }

    std::optional<testsupport::TouchBarDriver::Bar> contextBar()
    {
        auto bar = driver.shownBar();
        // The switcher may be the top bar as well, so the tray identifier decides. An empty result
        // means that the context bar is not on top, whether or not some other bar is shown.
        if (!bar || bar->trayIdentifier != std::string(vantoryIdentifier) + ".context.bar")
            return std::nullopt;
        return bar;
    }

    std::vector<std::string> commandLabels()
    {
        auto control = driver.findKind("segmentedControl");
        std::vector<std::string> labels;
        if (!control)
            return labels;
        // An empty result can mean that there is no control or that it has no segments; the tests
        // treat both as no commands.
        for (const auto& segment : control->property("segments"))
            labels.push_back(segment.value("label", ""));
        return labels;
    }

    std::optional<testsupport::ShownView> star() { return driver.findItem(std::string(vantoryIdentifier) + ".context.star"); }

    std::optional<testsupport::ShownView> starButton() { return driver.itemButton(std::string(vantoryIdentifier) + ".context.star"); }

    protocol::ProcessId editorPid = 0;
};

// The expected strings are written out in full, so a change to the prefix or to a suffix shows up
// here and not only in lookups that build the same string.
TEST_F(ContextBarTest, IdentifiersFollowTheBundleIdentifier)
{
    EXPECT_EQ(vantory::ContextTouchBar::contextBarIdentifier(), "com.example.vantory.context.bar");
    EXPECT_EQ(vantory::ContextTouchBar::contextGroupIdentifier(), "com.example.vantory.context.group");
    EXPECT_EQ(vantory::ContextTouchBar::contextStarIdentifier(), "com.example.vantory.context.star");
    EXPECT_EQ(vantory::ContextTouchBar::contextTitleIdentifier(), "com.example.vantory.context.title");
    EXPECT_EQ(vantory::ContextTouchBar::contextCommandsIdentifier(), "com.example.vantory.context.commands");
}

TEST_F(ContextBarTest, RunningVisibleApplicationOffersQuitAndHide)
{
    holdEntry(editor);

    auto bar = contextBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(driver.findTitle("Editor"));
    EXPECT_EQ(commandLabels(), (std::vector<std::string> { "Quit", "Hide" }));
    ASSERT_TRUE(starButton());
    EXPECT_EQ(starButton()->property("state"), 0);
    EXPECT_EQ(starButton()->property("accessibilityTitle"), "Pin to the switcher");
    // Both bars are presented: the context bar on top of the switcher.
    EXPECT_EQ(driver.shownBars().size(), 2u);
}

TEST_F(ContextBarTest, HiddenApplicationOffersQuitAndShow)
{
    // The application is hidden from outside Vantory. The loop runs so that the change arrives,
    // and then the list is composed again before the entry is held.
    desktop.hide(editorPid);
    desktop.runUntilIdle();
    delegate->showAppList();

    holdEntry(editor);

    EXPECT_EQ(commandLabels(), (std::vector<std::string> { "Quit", "Show" }));
}

TEST_F(ContextBarTest, PinnedEntryHasNoCommandsAndItsStarIsOn)
{
    // Notes is not running, so there is nothing to quit or hide, and being pinned it starts with
    // its star on.
    holdEntry(notes);

    ASSERT_TRUE(contextBar());
    EXPECT_TRUE(commandLabels().empty());
    ASSERT_TRUE(starButton());
    EXPECT_EQ(starButton()->property("state"), 1);
    EXPECT_TRUE(driver.findTitle("Notes"));
}

TEST_F(ContextBarTest, StarOffUnpinsAndDismisses)
{
    holdEntry(notes);

    ASSERT_TRUE(driver.touch(*starButton()));

    EXPECT_FALSE(contextBar());
    EXPECT_FALSE(delegate->contextTouchBar()->shownApp());
    // Unpinning the last application stores an empty array; the key is not removed.
    EXPECT_EQ(prefs().objectForKey("PinnedApps"), platform::PlistValue(platform::PlistArray {}));
    // The list still shows it until it is composed again.
    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { notes, editor, browser }));
    delegate->showAppList();
    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser }));
}

TEST_F(ContextBarTest, StarOnPinsARunningApplication)
{
    holdEntry(editor);

    ASSERT_TRUE(driver.touch(*starButton()));

    // The new identifier goes to the end, so the order of the earlier pins is kept.
    EXPECT_EQ(prefs().objectForKey("PinnedApps"), platform::PlistValue(platform::PlistArray { platform::PlistValue(notes), platform::PlistValue(editor) }));
    EXPECT_FALSE(contextBar());
}

TEST_F(ContextBarTest, QuitIsARequestAndTheBarGoesEitherWay)
{
    // The editor will ignore the request. This separates the dismissal of the bar from the end of
    // the application: the process must still be there while the bar is gone.
    desktop.setRefusesTerminate(editorPid, true);
    holdEntry(editor);
    auto control = driver.findKind("segmentedControl");
    ASSERT_TRUE(control);

    ASSERT_TRUE(driver.touchSegment(*control, 0));

    EXPECT_TRUE(desktop.pidOf(editor));
    EXPECT_FALSE(contextBar());
    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());
}

TEST_F(ContextBarTest, HideCommandHidesTheApplication)
{
    holdEntry(editor);
    // Segment 1 is "Hide", since the labels for a running visible application are "Quit" and then
    // "Hide".
    ASSERT_TRUE(driver.touchSegment(*driver.findKind("segmentedControl"), 1));

    EXPECT_TRUE(desktop.info(editorPid)->hidden);
    EXPECT_FALSE(contextBar());
}

TEST_F(ContextBarTest, ShowCommandUnhidesTheApplication)
{
    desktop.hide(editorPid);
    desktop.runUntilIdle();
    delegate->showAppList();
    holdEntry(editor);
    ASSERT_EQ(commandLabels(), (std::vector<std::string> { "Quit", "Show" }));

    ASSERT_TRUE(driver.touchSegment(*driver.findKind("segmentedControl"), 1));

    EXPECT_FALSE(desktop.info(editorPid)->hidden);
    EXPECT_TRUE(desktop.pidOf(editor)) << "shown, not quit";
    EXPECT_FALSE(contextBar());
}

// The entry stays in the list, dimmed, after its application ended; held again it offers no
// command, and its title starts the application again.
TEST_F(ContextBarTest, TerminatedRunningEntryHasNoCommands)
{
    auto entry = delegate->runningApps().at(1);
    ASSERT_EQ(entry->bundleIdentifier(), editor);
    ASSERT_TRUE(entry->runningApplication());
    desktop.kill(editorPid);
    desktop.runUntilIdle();
    ASSERT_TRUE(entry->isTerminated());

    delegate->contextTouchBar()->show(entry);

    ASSERT_TRUE(contextBar());
    EXPECT_TRUE(driver.findTitle("Editor"));
    EXPECT_TRUE(commandLabels().empty());
}

// With no segment selected there is no command: the application keeps running, unhidden, and
// the bar goes.
TEST_F(ContextBarTest, CommandsWithNoSegmentSelectedDoNothingButDismiss)
{
    holdEntry(editor);
    auto& context = *delegate->contextTouchBar();
    ASSERT_TRUE(context.shownTouchBar());
    auto item = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(
        context.touchBarMakeItemForIdentifier(*context.shownTouchBar(), "com.example.vantory.context.commands"));
    ASSERT_TRUE(item);
    auto control = std::dynamic_pointer_cast<vantory::ContextSegmentedControl>(item->view());
    ASSERT_TRUE(control);
    ASSERT_EQ(control->segmentCount(), 2);
    control->setSelectedSegment(-1);

    context.onItemTapWithSegmented(*control);

    EXPECT_EQ(desktop.pidOf(editor), editorPid);
    EXPECT_FALSE(desktop.info(editorPid)->hidden);
    EXPECT_FALSE(context.shownTouchBar());
    EXPECT_FALSE(contextBar());
}

TEST_F(ContextBarTest, TitleTapActivatesAndTheActivationClosesEverything)
{
    holdEntry(editor);
    auto title = driver.findTitle("Editor");
    ASSERT_TRUE(title);

    ASSERT_TRUE(driver.touch(*title));

    // The touch on the title brings the editor to the front, and both bars must be gone
    // afterwards, not just the one that was touched.
    EXPECT_EQ(desktop.frontmost(), editorPid);
    EXPECT_FALSE(delegate->appListTouchBar());
    EXPECT_FALSE(contextBar());
}

TEST_F(ContextBarTest, ShowingAnotherEntryDismissesTheFirstBar)
{
    holdEntry(editor);
    // Kept from before the second show(), because the context bar then holds the new bar and the
    // old id could no longer be asked for.
    auto first = delegate->contextTouchBar()->shownTouchBar();
    ASSERT_TRUE(first);

    // The switcher lies under the context bar now, so the second entry comes in directly.
    delegate->contextTouchBar()->show(delegate->runningApps().front());

    EXPECT_NE(delegate->contextTouchBar()->shownTouchBar(), first);
    // Looks at all bars of the server and not only the shown ones, so a first bar that was merely
    // covered would fail the test.
    for (const auto& bar : driver.allBars())
        EXPECT_NE(bar.tree.id, first->viewId());
    EXPECT_EQ(delegate->contextTouchBar()->shownApp()->bundleIdentifier(), notes);
}

TEST_F(ContextBarTest, DismissWithNothingShownLeavesBothFieldsEmpty)
{
    // A fresh object that has never shown anything, so dismiss() has to cope with both fields
    // being empty already.
    vantory::ContextTouchBar bar;
    bar.dismiss();
    EXPECT_FALSE(bar.shownTouchBar());
    EXPECT_FALSE(bar.shownApp());
}

TEST_F(ContextBarTest, BarBuiltWithoutAnEntryReadsQuestionMarks)
{
    auto bar = std::make_shared<vantory::ContextTouchBar>();
    // Without an entry there is no name, no command and no pinned state to read. The touch on the
    // star below must still dismiss the bar although there is nothing to pin.
    bar->show(nullptr);

    EXPECT_TRUE(driver.findTitle("???"));
    EXPECT_TRUE(commandLabels().empty());
    ASSERT_TRUE(starButton());
    EXPECT_EQ(starButton()->property("state"), 0);
    ASSERT_TRUE(driver.touch(*starButton()));
    EXPECT_FALSE(bar->shownTouchBar());
}

// The bar and its items as the platform gets them from the delegate.
TEST_F(ContextBarTest, BarAndItemsAreBuiltAsTheTouchBarExpects)
{
    auto& context = *delegate->contextTouchBar();
    // The pinned entry comes first; the editor right after it.
    ASSERT_GE(delegate->runningApps().size(), 2u);
    auto entry = delegate->runningApps()[1];
    ASSERT_EQ(entry->bundleIdentifier(), editor);
    context.show(entry);
    const auto& bar = context.shownTouchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->defaultItemIdentifiers(), (std::vector<std::string> { "com.example.vantory.context.group" }));
    EXPECT_EQ(bar->principalItemIdentifier(), "com.example.vantory.context.group");

    // Items are requested by identifier, as the platform does with its delegate. The outer bar
    // lists only the group; star, title and commands belong to the group's own bar, and the same
    // method makes them.
    auto group = std::dynamic_pointer_cast<platform::GroupTouchBarItem>(context.touchBarMakeItemForIdentifier(*bar, "com.example.vantory.context.group"));
    ASSERT_TRUE(group && group->groupTouchBar());
    EXPECT_EQ(group->groupTouchBar()->defaultItemIdentifiers(),
        (std::vector<std::string> { "com.example.vantory.context.star", "NSTouchBarItemIdentifierFixedSpaceSmall",
            "com.example.vantory.context.title", "NSTouchBarItemIdentifierFixedSpaceSmall", "com.example.vantory.context.commands" }));
    // An unknown identifier must give no item rather than an empty one.
    EXPECT_FALSE(context.touchBarMakeItemForIdentifier(*bar, "com.example.vantory.context.other"));

    auto titleItem = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(context.touchBarMakeItemForIdentifier(*bar, "com.example.vantory.context.title"));
    ASSERT_TRUE(titleItem);
    auto title = std::dynamic_pointer_cast<platform::Button>(titleItem->view());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title(), "Editor");
    EXPECT_FALSE(title->isBordered());
    EXPECT_TRUE(title->image());
    EXPECT_EQ(static_cast<int>(title->imageScaling()), 0);
    EXPECT_EQ(static_cast<int>(title->imagePosition()), 7);

    auto commands = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(context.touchBarMakeItemForIdentifier(*bar, "com.example.vantory.context.commands"));
    ASSERT_TRUE(commands);
    EXPECT_EQ(commands->visibilityPriority(), 1000);
    EXPECT_TRUE(std::dynamic_pointer_cast<vantory::ContextSegmentedControl>(commands->view()));

    auto starItem = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(context.touchBarMakeItemForIdentifier(*bar, "com.example.vantory.context.star"));
    ASSERT_TRUE(starItem);
    auto checkbox = std::dynamic_pointer_cast<platform::Button>(starItem->view());
    ASSERT_TRUE(checkbox && checkbox->image() && checkbox->alternateImage());
    EXPECT_EQ(checkbox->title(), "");
    // In AppKit a button of this sort shows its image while off and the alternate image while on,
    // so the pair must not be swapped.
    EXPECT_EQ(checkbox->image()->name(), "UnstarTemplate");
    EXPECT_EQ(checkbox->alternateImage()->name(), "StarTemplate");
}

// A bundle that lost either star image: the checkbox shows its name, so pinning stays possible.
struct StarArtworkCase {
    const char* name;
    std::vector<const char*> removed;
    const char* title;
};

class StarArtworkTable : public apptest::SwitcherTest, public ::testing::WithParamInterface<StarArtworkCase> { };

TEST_P(StarArtworkTable, WithoutBothImagesTheStarShowsItsName)
{
    launchVantory();
    for (const char* image : GetParam().removed)
        std::filesystem::remove(desktop.appPath("Vantory") + "/Contents/Resources/" + image);
    auto entry = std::make_shared<vantory::PinnedApp>(std::string(notes));
    delegate->contextTouchBar()->show(entry);
    auto& context = *delegate->contextTouchBar();

    auto item = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(
        context.touchBarMakeItemForIdentifier(*context.shownTouchBar(), "com.example.vantory.context.star"));
    ASSERT_TRUE(item);
    auto checkbox = std::dynamic_pointer_cast<platform::Button>(item->view());
    ASSERT_TRUE(checkbox);

    EXPECT_EQ(checkbox->title(), GetParam().title);
    EXPECT_EQ(checkbox->accessibilityTitle(), "Pin to the switcher");
}

INSTANTIATE_TEST_SUITE_P(Cases, StarArtworkTable,
    ::testing::Values(StarArtworkCase { "BothImages", {}, "" }, StarArtworkCase { "NoStar", { "StarTemplate.png" }, "Pin to the switcher" },
        StarArtworkCase { "NoUnstar", { "UnstarTemplate.png" }, "Pin to the switcher" },
        StarArtworkCase { "Neither", { "StarTemplate.png", "UnstarTemplate.png" }, "Pin to the switcher" }),
    [](const auto& row) { return std::string(row.param.name); });

// Needs no desktop, because the control is built directly and only its configuration is read.
TEST(ContextSegmentedControl, TagsAreTheCommandsRawValues)
{
    auto control = vantory::ContextSegmentedControl::make({ vantory::ContextCommand::unhide, vantory::ContextCommand::terminate }, nullptr);

    ASSERT_EQ(control->segmentCount(), 2);
    // The tag carries the command and does not depend on the position: unhide is in segment 0 but
    // has tag 2, and terminate is in segment 1 with tag 0. Momentary tracking means that no
    // segment stays selected after a touch.
    EXPECT_EQ(control->tagForSegment(0), 2);
    EXPECT_EQ(control->tagForSegment(1), 0);
    EXPECT_EQ(control->trackingMode(), platform::SegmentSwitchTracking::momentary);
}

} // namespace
} // namespace touchbartest
