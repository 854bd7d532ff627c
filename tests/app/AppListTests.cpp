/*
 * Checks which applications the list shows, in what order, and how far the scrubber is scrolled. A
 * test writes the pinned identifiers, starts Vantory and launches applications in the order that
 * sets their recency; showAppList() then builds the list. The results are read as identifiers and
 * as the item at the scrubber's right edge. Two items precede the application entries, so the
 * first entry has index 2.
 */
#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Scrubber.h"

namespace apptest {
namespace {

class AppListTest : public SwitcherTest {
protected:
    void pinIdentifiers(std::vector<std::string> identifiers)
    {
        platform::PlistArray array(identifiers.begin(), identifiers.end());
        prefs().setObjectForKey(platform::PlistValue(std::move(array)), "PinnedApps");
    }

    // The index of the item whose right end lies on the scrubber's right edge.
    std::int64_t itemAtRightEdge()
    {
        auto& scrubber = *delegate->scrubber();
        // The right edge in content coordinates: the scrolled distance plus the width that is
        // visible.
        double edge = scrubber.scrollOffset() + scrubber.visibleWidth();
        double x = 0;
        for (std::int64_t index = 0; index < scrubber.numberOfItems(); ++index) {
            // Item 0 is 900 wide and the others 50, without gaps, so the right ends lie at 900,
            // 950, 1000, 1050 and so on. An edge at 1050 gives index 3.
            x += index == 0 ? 900 : 50;
            // Exact comparison works because these sums are whole numbers, which a double holds
            // exactly. An edge inside an item matches no right end and ends in -1.
            if (x == edge)
                return index;
        }
        return -1;
    }
};

struct WorkedExampleRow {
    bool hidePinned;
    std::vector<std::string> entries;
    std::int64_t rightEdgeIndex;
};

class WorkedExample : public AppListTest, public ::testing::WithParamInterface<WorkedExampleRow> { };

TEST_P(WorkedExample, PinnedBeforeOrAfterAndTheItemBeforeTheFrontmostAtTheRightEdge)
{
    prefs().setObjectForKey(platform::PlistValue(GetParam().hidePinned), "HidePinned");
    pinIdentifiers({ "com.example.P1" });
    launchVantory();
    launchApp(editor);
    launchApp(browser);
    launchApp(notes);
    // The expected scroll position depends on the last launched application being in front.
    ASSERT_EQ(desktop.frontmost(), desktop.pidOf(notes));

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), GetParam().entries);
    // Four applications and the two leading items.
    EXPECT_EQ(delegate->scrubber()->numberOfItems(), 6);
    EXPECT_EQ(itemAtRightEdge(), GetParam().rightEdgeIndex);
}

// In the first row the pinned entry takes index 2 and the running ones 3 to 5; notes is frontmost
// at 5, so browser at 4 lies at the edge. In the second row the pinned entry moves to the end,
// notes is at 4 and browser at 3.
INSTANTIATE_TEST_SUITE_P(Rows, WorkedExample,
    ::testing::Values(WorkedExampleRow { false, { "com.example.P1", editor, browser, notes }, 4 },
        WorkedExampleRow { true, { editor, browser, notes, "com.example.P1" }, 3 }));

TEST_F(AppListTest, ApplicationsNeverActivatedSinceLaunchComeFirstInProcessOrder)
{
    // Both start before Vantory, which therefore sees no activation of theirs; the process
    // identifiers decide between them, and the browser, activated later, comes last.
    auto first = desktop.launch(notes);
    auto second = desktop.launch(editor);
    pinIdentifiers({});
    launchVantory();
    launchApp(browser);

    delegate->showAppList();

    ASSERT_LT(first, second);
    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { notes, editor, browser }));
}

TEST_F(AppListTest, RecencyFollowsActivationNotProcessIdentifiers)
{
    pinIdentifiers({});
    launchVantory();
    auto editorPid = launchApp(editor);
    launchApp(browser);
    // Launch order alone would give editor, browser. Activating the editor again makes it the most
    // recent and moves it to the end.
    desktop.activate(editorPid);
    desktop.runUntilIdle();

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { browser, editor }));
}

TEST_F(AppListTest, AccessoryBackgroundAndUnidentifiedProcessesAreLeftOut)
{
    pinIdentifiers({});
    launchVantory();
    launchApp("com.example.Menulet");
    launchApp("com.example.Daemon");
    // Launched by its path, since it has no identifier to launch it by.
    desktop.launchAt(desktop.appPath("Nameless"));
    launchApp(editor);

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { editor }));
}

TEST_F(AppListTest, FrontmostAccessoryLeavesTheLastEntryFullyVisible)
{
    pinIdentifiers({});
    launchVantory();
    launchApp(editor);
    launchApp(browser);
    launchApp("com.example.Menulet");
    ASSERT_EQ(desktop.frontmost(), desktop.pidOf("com.example.Menulet"));

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { editor, browser }));
    // The frontmost application is not in the list, so there is no entry to step back from: the
    // two entries have indexes 2 and 3, and the last one lies at the edge.
    EXPECT_EQ(itemAtRightEdge(), 3);
}

TEST_F(AppListTest, RunningPinnedApplicationIsShownOnceAndCaseDifferenceCountsAsAnother)
{
    // The running editor leaves the pinned part and appears among the running applications.
    // Identifiers are compared with case, so the capitalised one stays as a pinned entry of its
    // own.
    pinIdentifiers({ editor, "COM.EXAMPLE.EDITOR" });
    launchVantory();
    launchApp(editor);

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { "COM.EXAMPLE.EDITOR", editor }));
}

TEST_F(AppListTest, OnlyPinnedEntriesPutTheLastPinnedAtTheRightEdge)
{
    pinIdentifiers({ "com.example.One", "com.example.Two" });
    launchVantory();

    delegate->showAppList();

    EXPECT_EQ(entryIdentifiers(), (std::vector<std::string> { "com.example.One", "com.example.Two" }));
    // Index 3 is the second of the two pinned entries.
    EXPECT_EQ(itemAtRightEdge(), 3);
}

TEST_F(AppListTest, EmptyListLeavesTheSettingsItemAtTheRightEdge)
{
    pinIdentifiers({});
    launchVantory();

    delegate->showAppList();

    EXPECT_TRUE(delegate->runningApps().empty());
    EXPECT_EQ(delegate->scrubber()->numberOfItems(), 2);
    // With no entries, the second leading item ends at 950 and that is where the edge lies.
    EXPECT_EQ(itemAtRightEdge(), 1);
}

TEST_F(AppListTest, ActivatedBeforeOrdersByTimeThenProcessIdentifier)
{
    pinIdentifiers({});
    launchVantory();
    auto editorApp = platform::RunningApplication::runningApplicationWithProcessIdentifier(launchApp(editor));
    auto browserApp = platform::RunningApplication::runningApplicationWithProcessIdentifier(launchApp(browser));
    ASSERT_TRUE(editorApp && browserApp);

    // A sort needs a strict order: the earlier activation comes first, the reverse is false, and
    // so is an application compared with itself.
    EXPECT_TRUE(delegate->activatedBefore(*editorApp, *browserApp));
    EXPECT_FALSE(delegate->activatedBefore(*browserApp, *editorApp));
    EXPECT_FALSE(delegate->activatedBefore(*editorApp, *editorApp));
}

} // namespace
} // namespace apptest
