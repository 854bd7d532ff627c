// The overrides sheet driven only by clicks the system routes, as the display sends them.
#include "tests/settings/SettingsWindowFixture.h"

#include "desktop/Keyboard.h"
#include "desktop/TouchBarServer.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TextField.h"
#include "overrides/AppOverridesSheetController.h"
#include "settings/SettingsWindowController.h"

#include <set>

using vantory::AppOverrideCell;
using vantory::AppOverridesSheetController;
using vantory::SettingsWindowController;

namespace {

// The middle of item `index`'s row in the menu that hangs below a popup button one row tall.
double itemRow(std::int64_t index)
{
    // Rows are 22 points high and the button takes up the first one, so item 0 is centred at 1.5 *
    // 22 = 33 and item 2 at 3.5 * 22 = 77.
    return (static_cast<double>(index) + 1.5) * 22;
}

struct ClickedOverridesSheet : SettingsWindowTest {
    // Drops a settings controller left in the shared slot, so a test does not start with another's
    // window.
    ClickedOverridesSheet() { SettingsWindowController::shared().reset(); }
    ~ClickedOverridesSheet() override { closeSettingsWindow(); }

    desktop::TouchBarServer& touchBar() { return desktop::TouchBarServer::install(desktop.system()); }

    // The table is stored before the sheet opens because the sheet reads it on opening. The result
    // is null if no sheet is attached or its controller has another type, so callers assert it
    // before use.
    std::shared_ptr<AppOverridesSheetController> openSheet(nlohmann::json table)
    {
        EXPECT_TRUE(touchBar().setAppOverrides(std::move(table)));
        SettingsWindowController::show();
        desktop.runUntilIdle();
        auto settings = SettingsWindowController::shared();
        settings->showOverrides(nullptr);
        desktop.runUntilIdle();
        auto sheet = settings->window()->attachedSheet();
        auto* controller = sheet ? dynamic_cast<AppOverridesSheetController*>(sheet->windowController()) : nullptr;
        // Shares ownership with the controller's existing owners, so the test can still use it
        // after the sheet has closed.
        return controller ? std::static_pointer_cast<AppOverridesSheetController>(controller->shared_from_this()) : nullptr;
    }

    static AppOverrideCell& cell(const AppOverridesSheetController& sheet, std::int64_t row)
    {
        // The row must have a view; a view of another type makes the reference cast throw
        // std::bad_cast.
        return dynamic_cast<AppOverrideCell&>(*sheet.tableView()->viewAtRow(row));
    }
    // The sheet's push button of that title.
    static protocol::ViewId button(AppOverridesSheetController& sheet, const std::string& title)
    {
        // Searches direct subviews only, so a button nested deeper is not found.
        for (const auto& view : sheet.window()->contentView()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<platform::Button>(view); found && found->title() == title)
                return found->viewId();
        }
        ADD_FAILURE() << "no button " << title;
        return 0;
    }
    static std::optional<std::int64_t> rowKind(const AppOverridesSheetController& sheet, std::size_t row)
    {
        // The row is a position in the sorted display, and at() throws when it is out of range.
        auto kind = sheet.listController()->arrangedObjects().at(row)->valueForKeyPath("kind");
        return kind ? kind->exactInteger() : std::nullopt;
    }
};

} // namespace

TEST_F(ClickedOverridesSheet, AClickOnAKindItemChangesTheRowsKindAndOKWritesIt)
{
    // Shown sorted: Browser, then Editor.
    auto sheet = openSheet({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    ASSERT_TRUE(sheet);
    // Row 1 is Editor, which starts with kind 1. Item 2 stands for kind 3, as tags run one ahead
    // of indexes.
    auto popup = cell(*sheet, 1).kindPopup();
    ASSERT_EQ(popup->itemArray().at(2).title, "Function keys");

    click(popup->viewId(), 10, itemRow(2));
    EXPECT_EQ(rowKind(*sheet, 1), 3) << "the row object's kind, through the popup's binding";
    EXPECT_EQ(popup->selectedTag(), 3);
    EXPECT_EQ(rowKind(*sheet, 0), 4) << "the other row keeps its kind";
    EXPECT_TRUE(sheet->tableView()->selectedRowIndexes().empty()) << "the popup took the click, not its row";

    click(button(*sheet, "OK"));
    EXPECT_FALSE(SettingsWindowController::shared()->window()->attachedSheet());
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", 3 }, { "com.example.Browser", 4 } }));
}

TEST_F(ClickedOverridesSheet, AKindPickedByClickIsForgottenOnCancel)
{
    auto sheet = openSheet({ { "com.example.Editor", 1 } });
    ASSERT_TRUE(sheet);
    // Item 6 is centred at 7.5 * 22 = 165 and carries tag 7.
    click(cell(*sheet, 0).kindPopup()->viewId(), 10, itemRow(6));
    EXPECT_EQ(rowKind(*sheet, 0), 7);
    click(button(*sheet, "Cancel"));
    EXPECT_EQ(touchBar().appOverrides(), (nlohmann::json { { "com.example.Editor", 1 } }));
}

TEST_F(ClickedOverridesSheet, AClickOnARowsTitleSelectsTheRowAndEnablesRemove)
{
    auto sheet = openSheet({ { "com.example.Editor", 1 }, { "com.example.Browser", 4 } });
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->addRemoveControl()->isEnabledForSegment(1));
    // The click is aimed at the text field inside the cell, yet it must end up selecting the table
    // row.
    click(cell(*sheet, 1).textField()->viewId());
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 1 }));
    EXPECT_TRUE(sheet->addRemoveControl()->isEnabledForSegment(1));

    // With Command held, the click extends the selection instead of replacing it. The flags
    // persist on the simulated keyboard, so they are cleared before the next click.
    desktop.system().keyboard().setModifierFlags(platform::EventModifierFlags::Command);
    click(cell(*sheet, 0).textField()->viewId());
    desktop.system().keyboard().setModifierFlags(0);
    EXPECT_EQ(sheet->tableView()->selectedRowIndexes(), (std::set<std::size_t> { 0, 1 }));

    // "-" removes what the clicks selected.
    click(sheet->addRemoveControl()->viewId(), 80 + 40, 5);
    // Removal completes only once its animation has run, so the loop must go idle before the
    // content is checked.
    desktop.runUntilIdle();
    EXPECT_TRUE(sheet->listController()->content().empty());
}
