#include "tests/settings/SettingsWindowFixture.h"

#include "desktop/PanelServer.h"
#include "desktop/TouchBarServer.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TableView.h"
#include "overrides/AppListRow.h"
#include "overrides/AppOverridesSheetController.h"
#include "settings/SettingsWindowController.h"

#include <filesystem>

using platform::EventModifierFlags::Command;
using vantory::AppOverrideCell;
using vantory::AppOverridesSheetController;
using vantory::SettingsWindowController;

namespace {

// Virtual key codes rather than characters, so 0 is a real key here and not a missing value.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t keyDelete = 51;

// Starts each test without a shared settings controller and records every table passed to the
// change hook.
struct OverridesSheet : SettingsWindowTest {
    OverridesSheet()
    {
        SettingsWindowController::shared().reset();
        SettingsWindowController::overridenAppsDidChange() = [this](const platform::PlistDictionary& map) { refreshes.push_back(map); };
    }
    ~OverridesSheet() override
    {
        closeSettingsWindow();
        // The hook lives outside the fixture and captures this, so it must be cleared before the
        // fixture is gone.
        SettingsWindowController::overridenAppsDidChange() = nullptr;
    }

    desktop::TouchBarServer& touchBar() { return desktop::TouchBarServer::install(desktop.system()); }
    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
    void setSystemTable(nlohmann::json table) { ASSERT_TRUE(touchBar().setAppOverrides(std::move(table))); }

    // Opens the settings window and, through its button, the sheet.
    std::shared_ptr<AppOverridesSheetController> openSheet()
    {
        SettingsWindowController::show();
        desktop.runUntilIdle();
        auto settings = SettingsWindowController::shared();
        settings->showOverrides(nullptr);
        // The sheet is looked up only after the loop has gone idle, so that its presentation has
        // been carried out.
        desktop.runUntilIdle();
        auto sheet = settings->window()->attachedSheet();
        if (!sheet)
            return nullptr;
        auto controller = dynamic_cast<AppOverridesSheetController*>(sheet->windowController());
        // The returned pointer shares ownership, so tests can go on calling the controller after
        // the sheet has ended.
        return controller ? std::static_pointer_cast<AppOverridesSheetController>(controller->shared_from_this()) : nullptr;
    }

    static AppOverrideCell& cell(const AppOverridesSheetController& sheet, std::int64_t row)
    {
        return dynamic_cast<AppOverrideCell&>(*sheet.tableView()->viewAtRow(row));
    }
    static std::vector<std::string> shownTitles(const AppOverridesSheetController& sheet)
    {
        std::vector<std::string> titles;
        // Walks the arranged rows, giving titles in display order; a row without a string title
        // becomes an empty string.
        for (const auto& row : sheet.listController()->arrangedObjects())
            titles.push_back(row->valueForKeyPath("title")->string() ? *row->valueForKeyPath("title")->string() : "");
        return titles;
    }
    static std::vector<std::string> contentIdentifiers(const AppOverridesSheetController& sheet)
    {
        // Walks the entries in content order, which sorting the display does not change.
        std::vector<std::string> identifiers;
        for (const auto& entry : sheet.appOverrides())
            identifiers.push_back(entry->bundleID());
        return identifiers;
    }

    // One table for each call of the hook, oldest first, so its size counts the refreshes.
    std::vector<platform::PlistDictionary> refreshes;
};

} // namespace

TEST_F(OverridesSheet, ShowsTheSystemsTableAndOKWithoutChangesWritesItBack)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(shownTitles(*sheet), (std::vector<std::string> { "Browser", "Editor" })) << "sorted by title";
    EXPECT_TRUE(sheet->tableView()->selectedRowIndexes().empty()) << "no row starts selected";
    // Row 0 is Browser after sorting, so it shows 4 although Editor is written first in the table
    // above.
    EXPECT_EQ(cell(*sheet, 0).kindPopup()->selectedTag(), 4);
    EXPECT_EQ(cell(*sheet, 1).kindPopup()->selectedTag(), 1);
    EXPECT_EQ(cell(*sheet, 1).textField()->stringValue(), "Editor");
    EXPECT_TRUE(cell(*sheet, 1).imageView()->image()) << "the application's icon";

    sheet->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", 1 }, { "com.example.Browser", 4 } }));
    // The size is asserted first because the next line indexes the vector.
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].at("com.example.Browser"), platform::PlistValue(4));
}

TEST_F(OverridesSheet, TheKindPopupHoldsSevenItemsTaggedOneToSeven)
{
    setSystemTable({ { "com.example.Editor", 1 } });
    auto sheet = openSheet();
    const auto& items = cell(*sheet, 0).kindPopup()->itemArray();
    ASSERT_EQ(items.size(), 7u);
    // Tags start at 1 while indexes start at 0, so item 2, "Function keys", must carry tag 3.
    for (std::size_t index = 0; index < items.size(); ++index)
        EXPECT_EQ(items[index].tag, static_cast<std::int64_t>(index) + 1);
    EXPECT_EQ(items[2].title, "Function keys");
}

TEST_F(OverridesSheet, AModeNoItemShowsIsKeptAsItWas)
{
    // Both values lie outside the popup's tags 1 to 7, so no item can be selected and the index is
    // -1. OK must still write the stored number back, not a popup default.
    for (int mode : { 0, 9 }) {
        setSystemTable({ { "com.example.Editor", mode } });
        auto sheet = openSheet();
        EXPECT_EQ(cell(*sheet, 0).kindPopup()->indexOfSelectedItem(), -1) << mode;
        sheet->onOKClick(nullptr);
        desktop.runUntilIdle();
        EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", mode } }));
        // Closes the window so that the next pass opens it afresh with the other mode.
        SettingsWindowController::shared()->window()->close();
        desktop.runUntilIdle();
    }
}

TEST_F(OverridesSheet, AChosenModeIsWrittenOnOKAndForgottenOnCancel)
{
    setSystemTable({ { "com.example.Editor", 1 } });
    auto sheet = openSheet();
    // Item 4 carries tag 5, the mode that must not reach the server after Cancel and must reach it
    // after OK.
    cell(*sheet, 0).kindPopup()->performSelectItemAtIndex(4);
    sheet->onCancelClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", 1 } }));
    EXPECT_EQ(refreshes.size(), 1u) << "the cache is refreshed after a cancel too";

    // Reopening shows mode 1 again, so the cancelled choice survives neither in the server nor in
    // the sheet.
    sheet = openSheet();
    EXPECT_EQ(cell(*sheet, 0).kindPopup()->selectedTag(), 1) << "every opening reads the system's table anew";
    cell(*sheet, 0).kindPopup()->performSelectItemAtIndex(4);
    sheet->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", 5 } }));
    EXPECT_EQ(refreshes.size(), 2u);
}

TEST_F(OverridesSheet, TheCompletionRunsOnceAndOKOrCancelOutsideASheetDoNothing)
{
    std::vector<bool> endings;
    auto controller = std::make_shared<AppOverridesSheetController>();
    // Nothing has been presented yet, so there is no completion to run and the call must simply
    // return.
    controller->onOKClick(nullptr);
    SettingsWindowController::show();
    desktop.runUntilIdle();
    auto parent = SettingsWindowController::shared()->window();
    controller->presentSheet(*parent, {}, [&](bool confirmed) { endings.push_back(confirmed); });
    // Cancel uses up the completion with false; the OK that follows finds the sheet already ended
    // and must not report true.
    controller->onCancelClick(nullptr);
    controller->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_EQ(endings, std::vector<bool> { false });
}

TEST_F(OverridesSheet, TheSheetIsAsWideAsItsContentAndTwelvePointsShorterThanItsParent)
{
    SettingsWindowController::show();
    desktop.runUntilIdle();
    auto parent = SettingsWindowController::shared()->window();
    // The parent's height of 600 less 12 gives the expected 588, while the width stays the sheet's
    // own 480 and not the parent's 500.
    parent->setContentSize({ 500, 600 });
    auto controller = std::make_shared<AppOverridesSheetController>();
    ASSERT_TRUE(controller->window());
    controller->window()->setContentSize({ 480, 300 });
    // A null completion is accepted.
    controller->presentSheet(*parent, {}, nullptr);
    EXPECT_EQ(controller->window()->contentSize(), (platform::Size { 480, 588 }));
}

TEST_F(OverridesSheet, TitlesSortAsTheFinderSortsThemWhileTheContentKeepsItsOrder)
{
    // Digits compare as numbers, so 2 comes before 10. A plain character comparison would put
    // "Editor 10" first, since '1' sorts before '2'.
    desktop.writeApp("Editor 10", { { "CFBundleIdentifier", "<string>com.example.editor10</string>" } });
    desktop.writeApp("Editor 2", { { "CFBundleIdentifier", "<string>com.example.editor2</string>" } });
    setSystemTable({ { "com.example.editor10", 1 }, { "com.example.editor2", 1 } });
    auto sheet = openSheet();
    EXPECT_EQ(shownTitles(*sheet), (std::vector<std::string> { "Editor 2", "Editor 10" }));
    // The entries still have editor10 first; only the arranged rows are reordered.
    EXPECT_EQ(contentIdentifiers(*sheet), (std::vector<std::string> { "com.example.editor10", "com.example.editor2" }));
}

TEST_F(OverridesSheet, ApplicationsAddedThroughTheOpenPanelAreSelectedWithModeTwo)
{
    setSystemTable({ { "com.example.Editor", 1 } });
    auto sheet = openSheet();
    // With no row selected, the "-" segment starts out disabled; the selection made by adding
    // enables it at the end.
    ASSERT_FALSE(sheet->addRemoveControl()->isEnabledForSegment(1));
    auto& panels = desktop::PanelServer::install(desktop.system());
    // The answer is queued before the click, so it is ready when the panel is shown. Of its four
    // paths, only Browser and Notes should become new rows.
    panels.answerNext({ 1, { desktop.appPath("Browser"), desktop.appPath("Notes"), desktop.appPath("Editor"), desktop.root() + "/Applications/Broken.app" } });

    sheet->addRemoveControl()->performClickOnSegment(0);
    desktop.runUntilIdle();
    ASSERT_EQ(panels.shown().size(), 1u);
    const auto& panel = panels.shown()[0].panel;
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.allowedFileTypes, std::vector<std::string> { "com.apple.application-bundle" });
    EXPECT_EQ(panel.directoryURL, desktop.root() + "/Applications");
    EXPECT_EQ(panel.sheetWindow, sheet->window()->windowId());

    EXPECT_EQ(contentIdentifiers(*sheet), (std::vector<std::string> { "com.example.Editor", "com.example.Browser", "com.example.Notes" }))
        << "the listed Editor and the folder without an identifier are left out";
    // The display order is Browser, Editor, Notes, so the new entries at content positions 1 and 2
    // appear in rows 0 and 2.
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 0, 2 })) << "Browser and Notes, as shown sorted";
    EXPECT_EQ(cell(*sheet, 0).kindPopup()->selectedTag(), 2);
    EXPECT_TRUE(sheet->addRemoveControl()->isEnabledForSegment(1));
}

TEST_F(OverridesSheet, TwoCopiesOfOneApplicationInOneDropGiveTwoRowsAndTheLaterWins)
{
    // The copy keeps the original's bundle identifier, so both paths name the same application.
    auto second = desktop.copyApp("Other");
    auto sheet = openSheet();
    auto pasteboard = std::make_shared<platform::Pasteboard>();
    pasteboard->writeURLs({ desktop.appBundlePath(), second });
    platform::DraggingInfo drag { pasteboard };
    auto table = sheet->tableView();

    // The drag is offered above row 0, but the table redirects it to itself as a whole, which the
    // drop row of -1 shows.
    EXPECT_EQ(table->draggingUpdated(drag, 0, platform::TableViewDropOperation::above), platform::DragOperationCopy);
    EXPECT_EQ(table->dropRow(), -1) << "the whole table is the target";
    ASSERT_TRUE(table->performDragOperation(drag));
    // An application already listed is left out, but two new ones in the same drop are not checked
    // against each other.
    ASSERT_EQ(sheet->appOverrides().size(), 2u);
    // Both entries write to the same key in content order, so the 5 is overwritten by the 3.
    sheet->appOverrides()[0]->setKind(5);
    sheet->appOverrides()[1]->setKind(3);
    sheet->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.vantory", 3 } }));
}

TEST_F(OverridesSheet, DragsOverARowOrOfOtherThingsAreRefused)
{
    auto sheet = openSheet();
    auto table = sheet->tableView();
    auto apps = std::make_shared<platform::Pasteboard>();
    // The content is acceptable here; the drop is refused because it is on a row and not between
    // rows.
    apps->writeURLs({ desktop.appPath("Editor") });
    EXPECT_EQ(table->draggingUpdated({ apps }, 0, platform::TableViewDropOperation::on), platform::DragOperationNone);

    auto documents = std::make_shared<platform::Pasteboard>();
    // Now the position is acceptable and the content is not: a text file and a web address,
    // neither of them an application.
    documents->writeURLs({ desktop.writeFile("notes.txt", "text"), "https://example.org/" });
    EXPECT_EQ(table->draggingUpdated({ documents }, 0, platform::TableViewDropOperation::above), platform::DragOperationNone);
    // Performing the drop must fail as well, not just the update that comes before it.
    EXPECT_FALSE(table->performDragOperation({ documents }));
    EXPECT_TRUE(sheet->appOverrides().empty());
}

TEST_F(OverridesSheet, CommandAThenDeleteRemovesEveryRowAfterTheAnimationAndOKClearsTheTable)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    auto sheet = openSheet();
    // The table must be first responder to receive Delete and Command-A.
    sheet->window()->makeFirstResponder(sheet->tableView().get());

    ASSERT_TRUE(pressKey(keyDelete));
    EXPECT_EQ(sheet->appOverrides().size(), 2u) << "nothing selected, nothing removed";
    // The segment is disabled while nothing is selected, so it is enabled by force to reach the
    // removal code with an empty selection.
    sheet->addRemoveControl()->setEnabledForSegment(true, 1);
    sheet->addRemoveControl()->performClickOnSegment(1);
    desktop.runUntilIdle();
    EXPECT_EQ(sheet->appOverrides().size(), 2u);

    ASSERT_TRUE(pressKey(keyA, Command));
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 0, 1 }));
    // Called directly instead of by key, so the test can look at the rows before the run loop
    // plays the animation.
    sheet->deleteBackward(nullptr);
    ASSERT_EQ(sheet->tableView()->removals().size(), 1u);
    EXPECT_EQ(sheet->tableView()->removals().back().animation, 0x11u) << "fade and slide up";
    EXPECT_EQ(sheet->tableView()->removals().back().indexes, (std::set<std::size_t> { 0, 1 }));
    EXPECT_EQ(sheet->listController()->content().size(), 2u) << "the rows stay while the animation runs";
    // Lets the animation end, and only then are the entries taken out of the content.
    desktop.runUntilIdle();
    EXPECT_TRUE(sheet->listController()->content().empty()) << "once the animation has ended";

    sheet->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_FALSE(touchBar().appOverrides()) << "an empty table is none";
}

// Nothing makes the table first responder by hand: the sheet does as it comes on screen, and a
// click on a row does again after another view took the role.
TEST_F(OverridesSheet, CommandAThenDeleteAsTheUserPressesThemRemovesEveryRow)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 }, { "com.example.Notes", 5 } });
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->window()->firstResponder(), sheet->tableView().get());

    ASSERT_TRUE(pressKey(keyA, Command));
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 0, 1, 2 }));
    ASSERT_TRUE(pressKey(keyDelete));
    desktop.runUntilIdle();
    EXPECT_TRUE(sheet->listController()->content().empty());

    sheet->onOKClick(nullptr);
    desktop.runUntilIdle();
    EXPECT_FALSE(touchBar().appOverrides()) << "an empty table is none";
}

TEST_F(OverridesSheet, AClickOnARowGivesTheTableTheKeysBack)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->window()->makeFirstResponder(nullptr);
    ASSERT_TRUE(pressKey(keyA, Command));
    EXPECT_TRUE(sheet->tableView()->selectedRowIndexes().empty()) << "the window itself has no selectAll:";

    click(cell(*sheet, 1).viewId());
    EXPECT_EQ(sheet->window()->firstResponder(), sheet->tableView().get());
    ASSERT_TRUE(pressKey(keyA, Command));
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 0, 1 }));
}

TEST_F(OverridesSheet, TheDeleteKeyRemovesTheSelectedRows)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    auto sheet = openSheet();
    // Row 0 is Browser in the sorted display, so Editor is the entry that remains.
    sheet->tableView()->selectRowIndexes({ 0 });
    ASSERT_TRUE(pressKey(keyDelete));
    EXPECT_EQ(contentIdentifiers(*sheet), std::vector<std::string> { "com.example.Editor" });
}

TEST_F(OverridesSheet, TheRowActionIsOfferedOnBothEdgesAndRemovesOnlyItsRow)
{
    setSystemTable({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    auto sheet = openSheet();
    for (auto edge : { platform::TableRowActionEdge::leading, platform::TableRowActionEdge::trailing }) {
        auto actions = sheet->tableView()->rowActionsForRow(1, edge);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].style, platform::TableViewRowAction::Style::destructive);
        EXPECT_EQ(actions[0].title, "Remove");
    }
    auto remove = sheet->tableView()->rowActionsForRow(1, platform::TableRowActionEdge::trailing)[0];
    // No row is selected here, so the handler has to work from the row number it is given and not
    // from the selection.
    remove.handler(remove, 1);
    desktop.runUntilIdle();
    EXPECT_EQ(contentIdentifiers(*sheet), std::vector<std::string> { "com.example.Browser" }) << "row 1 was Editor, sorted after Browser";
}

TEST_F(OverridesSheet, ADropRoutedByTheSystemAddsTheApplicationOnlyBetweenRows)
{
    auto sheet = openSheet();
    auto table = sheet->tableView()->viewId();
    auto pid = *desktop.appProcess();
    // The last number before the flag is the drop operation: 0 is on a row, 1 is between rows. The
    // call returns true although nothing is added, so only the content shows the refusal.
    ASSERT_TRUE(server().drag(pid, table, { desktop.appPath("Notes") }, 0, 0, true));
    desktop.runUntilIdle();
    EXPECT_TRUE(sheet->appOverrides().empty()) << "dropped on a row";

    ASSERT_TRUE(server().drag(pid, table, { desktop.appPath("Notes") }, 0, 1, true));
    desktop.runUntilIdle();
    EXPECT_EQ(contentIdentifiers(*sheet), std::vector<std::string> { "com.example.Notes" });
    EXPECT_FALSE(server().drag(pid, table, {}, 0, 7, true)) << "no such drop operation";
}

TEST_F(OverridesSheet, ThePanelServerAsksItsResponderWhenNoAnswerIsQueued)
{
    auto& panels = desktop::PanelServer::install(desktop.system());
    // No answer is queued in this test, so the panel opened by the "+" segment gets its reply from
    // this function.
    panels.setResponder([this](protocol::ProcessId, const protocol::OpenPanelRecord&) {
        return protocol::OpenPanelReply { 1, { desktop.appPath("Browser") } };
    });
    auto sheet = openSheet();
    sheet->addRemoveControl()->performClickOnSegment(0);
    desktop.runUntilIdle();
    EXPECT_EQ(contentIdentifiers(*sheet), std::vector<std::string> { "com.example.Browser" });
}
