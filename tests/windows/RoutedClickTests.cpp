/*
 * Sends clicks through the system to a popup and a table in a window on screen, and checks what
 * they select. The popup turns the height of the click into an item. The table is clicked on views
 * inside its rows and has to work out the row from them, then combine it with the modifiers held
 * and the row clicked before. SetUp leaves the popup on tag 10, the table with nothing selected,
 * and the counts at zero, which the expected values depend on.
 */
#include "tests/windows/WindowFixture.h"

#include "desktop/Keyboard.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ControlActions.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TextField.h"

#include <set>

using namespace windowtest;
using platform::PopUpButton;
using platform::TableView;
using platform::Window;

namespace {

// Each row a view with a label inside.
struct LabelledRows : platform::TableViewDelegate {
    std::shared_ptr<platform::View> tableViewViewForRow(TableView&, std::int64_t row, const std::shared_ptr<platform::Object>&) override
    {
        auto view = std::make_shared<platform::View>();
        auto label = std::make_shared<platform::TextField>();
        label->setStringValue("Row " + std::to_string(row));
        view->addSubview(label);
        return view;
    }
    // Counts notifications, so a test can tell one change per click from several.
    void tableViewSelectionDidChange(TableView&) override { ++selectionChanges; }
    int selectionChanges { 0 };
};

// A window on screen holding a popup of three items and a table of four rows.
struct ClickedWindow : WindowTest {
    std::shared_ptr<Window> window;
    std::shared_ptr<PopUpButton> popup;
    std::shared_ptr<TableView> table;
    std::shared_ptr<platform::ArrayController> rows;
    std::shared_ptr<LabelledRows> delegate { std::make_shared<LabelledRows>() };
    // One entry per action sent, holding the tag selected at that moment; a popup with no
    // selection would show as an empty optional.
    std::vector<std::optional<std::int64_t>> actions;

    void SetUp() override
    {
        window = Window::make();
        popup = std::make_shared<PopUpButton>();
        for (std::int64_t tag : { 10, 20, 30 })
            popup->addItem({ "Item " + std::to_string(tag), tag, {} });
        // Selected before the action is set, so this choice by code cannot add an entry to
        // actions.
        popup->selectItemWithTag(10);
        popup->setAction([this](PopUpButton& sender) { actions.push_back(sender.selectedTag()); });
        window->contentView()->addSubview(popup);

        rows = std::make_shared<platform::ArrayController>();
        std::vector<std::shared_ptr<platform::Object>> objects;
        for (int index = 0; index < 4; ++index)
            objects.push_back(std::make_shared<platform::Object>());
        table = std::make_shared<TableView>();
        // The delegate comes first: the controller's rows are made through it.
        table->setDelegate(delegate);
        table->setArrayController(rows);
        rows->addObjects(objects);
        // Clears whatever selection adding the rows may have left, and the counter is reset after
        // it, so that a test counts its own clicks alone.
        rows->setSelectionIndexes({});
        delegate->selectionChanges = 0;
        window->contentView()->addSubview(table);
        window->makeKeyAndOrderFront(nullptr);
        desktop.runUntilIdle();
    }

    // The label is the first subview of the row's view, as the delegate builds it. Clicking it,
    // and not the row, makes the table find the row from a view further down.
    protocol::ViewId labelOfRow(std::int64_t row) const { return table->viewAtRow(row)->subviews().at(0)->viewId(); }
    // The modifiers are keyboard state and not part of the click, so they are set around it and
    // cleared afterwards, or the next plain click would be taken as modified.
    void clickRow(std::int64_t row, std::uint64_t modifiers = 0)
    {
        desktop.system().keyboard().setModifierFlags(modifiers);
        click(labelOfRow(row));
        desktop.system().keyboard().setModifierFlags(0);
    }
    std::set<std::size_t> selection() const { return table->selectedRowIndexes(); }
};

} // namespace

TEST_F(ClickedWindow, AClickOnAPopupChoosesTheItemUnderItInTheMenuBelowTheButton)
{
    // The button is the first row of 22 points; item i is the row i + 1.
    struct Case {
        double y;
        std::int64_t chosen;
    };
    // The row is y divided by 22, rounded down: 23 falls in row 1, item 0; 44 is exactly the start
    // of row 2, item 1; 87.9 is still in row 3, item 2.
    const Case cases[] = { { 23, 0 }, { 50, 1 }, { 44, 1 }, { 87.9, 2 } };
    for (const auto& each : cases) {
        // Starts with no item chosen, so an item selected by the case before cannot pass for this
        // one's result.
        popup->selectItemWithTag(std::nullopt);
        actions.clear();
        click(popup->viewId(), 5, each.y);
        EXPECT_EQ(popup->indexOfSelectedItem(), each.chosen) << each.y;
        // Tags are ten times the item's place counted from one, so item 1 must report 20. A tag
        // read before the choice would be empty.
        EXPECT_EQ(actions, (std::vector<std::optional<std::int64_t>> { (each.chosen + 1) * 10 })) << "one action, sent after the choice";
    }
    auto shown = server().windows().at(0).tree.find(popup->viewId());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->properties.at("indexOfSelectedItem"), 2) << "the system sees the choice";
}

TEST_F(ClickedWindow, AClickOnThePopupsOwnRowOrPastItsLastItemChoosesNothing)
{
    // The edges of the menu: 21.9 is still the button's own row, and 88 is 4 times 22, just past
    // the third item. The others lie far below and above.
    for (double y : { 0.0, 21.9, 88.0, 500.0, -30.0 }) {
        click(popup->viewId(), 5, y);
        EXPECT_EQ(popup->selectedTag(), 10) << y;
    }
    EXPECT_TRUE(actions.empty());
}

TEST_F(ClickedWindow, AClickOnAViewInsideARowSelectsThatRowAlone)
{
    clickRow(2);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 2 }));
    clickRow(0);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 0 }));
    // Two clicks on two different rows give two notifications, so replacing a selection counts as
    // one change, not as a removal and an addition.
    EXPECT_EQ(delegate->selectionChanges, 2);
    click(table->viewAtRow(3)->viewId());
    EXPECT_EQ(selection(), (std::set<std::size_t> { 3 })) << "the row's own view";
    auto shown = server().windows().at(0).tree.find(table->viewId());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->properties.at("selectedRowIndexes"), nlohmann::json::array({ 3 }));
}

// Row 1, then Command on 3, gives 1 and 3; Command on 1 removes it again but still makes it the
// row Shift counts from. Shift on 0 therefore adds 0 to 1 and keeps 3.
TEST_F(ClickedWindow, CommandTogglesARowAndShiftAddsTheRowsFromTheLastOneClicked)
{
    clickRow(1);
    clickRow(3, Command);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 1, 3 }));
    clickRow(1, Command);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 3 }));
    clickRow(0, Shift);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 0, 1, 3 })) << "from row 1, clicked last";
    clickRow(2);
    clickRow(0, Shift);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 0, 1, 2 }));
}

// The click names the table's own view, which belongs to no row, so the selected row stays
// selected.
TEST_F(ClickedWindow, AClickOnTheTableItselfChangesNoSelection)
{
    clickRow(1);
    click(table->viewId());
    EXPECT_EQ(selection(), (std::set<std::size_t> { 1 }));
}

// New rows make the last clicked row meaningless, so it is forgotten. The first Shift click then
// selects row 3 alone and becomes the new start, and Shift on 1 extends from there to rows 1 to 3.
TEST_F(ClickedWindow, AfterTheRowsChangeShiftStartsFromNoRowAndSelectsTheClickedOneAlone)
{
    clickRow(0);
    rows->addObjects({ std::make_shared<platform::Object>() });
    desktop.runUntilIdle();
    clickRow(3, Shift);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 3 }));
    clickRow(1, Shift);
    EXPECT_EQ(selection(), (std::set<std::size_t> { 1, 2, 3 }));
}
