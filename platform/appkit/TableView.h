#pragma once

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

class ArrayController;
class TableView;

enum class TableViewDropOperation : std::int64_t { on = 0,
    above = 1 };
enum class TableRowActionEdge : std::int64_t { leading = 0,
    trailing = 1 };
// Raw values of drag operations (a bit set): none, copy.
using DragOperation = std::uint64_t;
constexpr DragOperation DragOperationNone = 0;
constexpr DragOperation DragOperationCopy = 1;
// Raw values of row animations (a bit set).
namespace TableViewAnimation {
constexpr std::uint64_t fade = 0x1;
constexpr std::uint64_t slideUp = 0x10;
} // namespace TableViewAnimation

struct TableViewRowAction {
    enum class Style : std::int64_t { regular = 0,
        destructive = 1 };
    Style style { Style::regular };
    std::string title;
    std::function<void(const TableViewRowAction&, std::int64_t row)> handler;
};

// The table's delegate and data source in one; every callback has a default.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // The view of a row for its object; nothing shows an empty row.
    virtual std::shared_ptr<View> tableViewViewForRow(TableView&, std::int64_t /*row*/, const std::shared_ptr<Object>&) { return nullptr; }
    virtual void tableViewSelectionDidChange(TableView&) { }
    virtual std::vector<TableViewRowAction> tableViewRowActionsForRow(TableView&, std::int64_t /*row*/, TableRowActionEdge) { return {}; }
    virtual DragOperation tableViewValidateDrop(TableView&, const DraggingInfo&, std::int64_t /*row*/, TableViewDropOperation) { return DragOperationNone; }
    virtual bool tableViewAcceptDrop(TableView&, const DraggingInfo&, std::int64_t /*row*/, TableViewDropOperation) { return false; }
};

// Rows of an array controller's arranged objects (row i is arranged object i), with the
// controller's selection indexes as its selection; one row view per row from the delegate.
// Drags are offered to the data source only for the registered types.
class TableView : public View {
public:
    TableView();
    ~TableView() override;

    // Stands for the content and selection-indexes bindings to the controller.
    void setArrayController(std::shared_ptr<ArrayController> controller);
    const std::shared_ptr<ArrayController>& arrayController() const { return m_arrayController; }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { m_delegate = std::move(delegate); }

    std::int64_t numberOfRows() const;
    std::set<std::size_t> selectedRowIndexes() const;
    void selectRowIndexes(std::set<std::size_t> indexes);
    // "selectAll:": every row.
    void selectAll(Object* sender);
    // A table takes keys (Command-A, Delete), so a click on it makes it first responder.
    bool acceptsFirstResponder() const override { return true; }
    void reloadData();
    // The view shown for a row, nothing for one out of range.
    std::shared_ptr<View> viewAtRow(std::int64_t row) const;
    // The row whose view is `view` or holds it, -1 for a view of no row.
    std::int64_t rowForView(const View& view) const;

    // A click on a row, as a person makes it: the row alone is selected; with Command it is
    // added to or taken out of the selection; with Shift the rows from the last one clicked
    // to it are added.
    void clickRow(std::int64_t row, std::uint64_t modifierFlags);
    // A click routed from the system on a row's view (or a view inside one that left it to
    // its row) selects the row with the modifier keys held; one on the table itself does
    // nothing.
    bool performTap(View& hit, const protocol::TouchInput& touch) override;

    // removeRowsAtIndexes:withAnimation: — the row views go now; the rows stay in the
    // controller until someone removes the objects.
    void removeRowsAtIndexes(const std::set<std::size_t>& indexes, std::uint64_t animation);
    struct Removal {
        std::set<std::size_t> indexes;
        std::uint64_t animation { 0 };
    };
    const std::vector<Removal>& removals() const { return m_removals; }

    std::vector<TableViewRowAction> rowActionsForRow(std::int64_t row, TableRowActionEdge edge);

    void registerForDraggedTypes(std::vector<std::string> types) { m_draggedTypes = std::move(types); }
    const std::vector<std::string>& registeredDraggedTypes() const { return m_draggedTypes; }
    // setDropRow:dropOperation: while a drop is validated.
    void setDropRow(std::int64_t row, TableViewDropOperation operation);
    std::int64_t dropRow() const { return m_dropRow; }
    TableViewDropOperation dropOperation() const { return m_dropOperation; }

    // A drag held over the table at a proposed row and operation: what the data source allows
    // (a drag of no registered type is refused without asking).
    DragOperation draggingUpdated(const DraggingInfo& info, std::int64_t row, TableViewDropOperation operation);
    // The drop itself, at the row and operation that validation left.
    bool performDragOperation(const DraggingInfo& info);

    static void describeClass();

protected:
    std::string_view kind() const override { return ViewKind::tableView; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    std::shared_ptr<ArrayController> m_arrayController;
    std::weak_ptr<TableViewDelegate> m_delegate;
    std::vector<std::string> m_draggedTypes;
    std::vector<Removal> m_removals;
    std::int64_t m_dropRow { -1 };
    // Where a Shift-click's range starts.
    std::int64_t m_anchorRow { -1 };
    TableViewDropOperation m_dropOperation { TableViewDropOperation::on };
};

} // namespace platform
