/*
 * Shows an array controller's objects as subviews, one per row and in the same order. Objects and
 * selection live in the controller: clicks and selectAll write the selection there, and the
 * controller's two callbacks bring changes back, one rebuilding the rows, the other telling the
 * delegate. The delegate is held weakly and locked for each use, so the table also works without
 * one. Drops take two steps, where draggingUpdated leaves the row and operation that
 * performDragOperation then uses.
 */
#include "platform/appkit/TableView.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"

#include <algorithm>

namespace platform {

TableView::TableView()
{
    describeClass();
}

TableView::~TableView()
{
    // Both callbacks capture this table by raw pointer, and the controller is shared and may
    // outlive it, so they must be cleared here.
    if (m_arrayController) {
        m_arrayController->onArrangedObjectsChange = nullptr;
        m_arrayController->onSelectionChange = nullptr;
    }
}

void TableView::describeClass()
{
    // Every constructor comes through here, but the classes are registered only once per process.
    static bool described = false;
    if (std::exchange(described, true))
        return;
    ClassBuilder<ArrayController>("ArrayController", "Object")
        .boolProperty("selectsInsertedObjects", [](ArrayController& controller, bool selects) { controller.setSelectsInsertedObjects(selects); })
        .addTo(ClassRegistry::shared());
    ClassBuilder<TableView>("TableView", "View")
        .outlet<ArrayController>("arrayController", [](TableView& table, std::shared_ptr<ArrayController> controller) {
            table.setArrayController(std::move(controller));
        })
        .outlet<Object>("delegate", [](TableView& table, std::shared_ptr<Object> delegate) {
            // An object that is not a TableViewDelegate casts to null, which leaves the table
            // without a delegate.
            table.setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(delegate));
        })
        .action("selectAll:", &TableView::selectAll)
        .add();
}

void TableView::setArrayController(std::shared_ptr<ArrayController> controller)
{
    // The old controller is released from its callbacks first; otherwise its later changes would
    // still reload this table.
    if (m_arrayController) {
        m_arrayController->onArrangedObjectsChange = nullptr;
        m_arrayController->onSelectionChange = nullptr;
    }
    m_arrayController = std::move(controller);
    if (m_arrayController) {
        // The table goes with the controller it shows (it owns it).
        m_arrayController->onArrangedObjectsChange = [this] { reloadData(); };
        // A new selection leaves the row views in place; only the mirrored state and the delegate
        // need to hear of it.
        m_arrayController->onSelectionChange = [this] {
            setNeedsMirroring();
            if (auto delegate = m_delegate.lock())
                delegate->tableViewSelectionDidChange(*this);
        };
    }
    reloadData();
}

std::int64_t TableView::numberOfRows() const
{
    return m_arrayController ? static_cast<std::int64_t>(m_arrayController->arrangedObjects().size()) : 0;
}

std::set<std::size_t> TableView::selectedRowIndexes() const
{
    return m_arrayController ? m_arrayController->selectionIndexes() : std::set<std::size_t> {};
}

void TableView::selectRowIndexes(std::set<std::size_t> indexes)
{
    // The table has no selection of its own, so without a controller this does nothing.
    if (m_arrayController)
        m_arrayController->setSelectionIndexes(std::move(indexes));
}

void TableView::selectAll(Object*)
{
    std::set<std::size_t> every;
    for (std::int64_t row = 0; row < numberOfRows(); ++row)
        every.insert(static_cast<std::size_t>(row));
    selectRowIndexes(std::move(every));
}

void TableView::reloadData()
{
    // Rows may have moved: a later Shift-click starts from nowhere.
    m_anchorRow = -1;
    // The row count is mirrored too, also when no row view comes or goes (the last rows' views
    // went already, with their removal animation).
    setNeedsMirroring();
    // Walks a copy, because each removal changes the list of subviews.
    for (const auto& row : std::vector(subviews()))
        row->removeFromSuperview();
    auto delegate = m_delegate.lock();
    for (std::int64_t row = 0; row < numberOfRows(); ++row) {
        auto object = m_arrayController->arrangedObjects()[static_cast<std::size_t>(row)];
        auto view = delegate ? delegate->tableViewViewForRow(*this, row, object) : nullptr;
        // A row without a view from the delegate gets an empty one, so that subview i stays row i;
        // viewAtRow and rowForView rely on that.
        addSubview(view ? view : std::make_shared<View>());
    }
}

std::shared_ptr<View> TableView::viewAtRow(std::int64_t row) const
{
    // The bound is the number of views, not of rows: after removeRowsAtIndexes there can be fewer
    // views than objects.
    if (row < 0 || row >= static_cast<std::int64_t>(subviews().size()))
        return nullptr;
    return subviews()[static_cast<std::size_t>(row)];
}

std::int64_t TableView::rowForView(const View& view) const
{
    // Climbs from a nested view to the direct child of the table that holds it. The table itself,
    // or a view outside it, climbs to the top and gives -1.
    const View* row = &view;
    while (row && row->superview() != this)
        row = row->superview();
    if (!row)
        return -1;
    auto found = std::find_if(subviews().begin(), subviews().end(), [&](const auto& shown) { return shown.get() == row; });
    return found == subviews().end() ? -1 : static_cast<std::int64_t>(found - subviews().begin());
}

void TableView::clickRow(std::int64_t row, std::uint64_t modifierFlags)
{
    if (row < 0 || row >= numberOfRows())
        return;
    auto index = static_cast<std::size_t>(row);
    auto selection = selectedRowIndexes();
    if (modifierFlags & EventModifierFlags::Command) {
        // erase returns 0 when the row was not selected, and only then is it added: with rows 1
        // and 3 selected, a Command-click on 3 leaves 1, and another brings 3 back.
        if (!selection.erase(index))
            selection.insert(index);
        m_anchorRow = row;
    } else if ((modifierFlags & EventModifierFlags::Shift) && m_anchorRow >= 0 && m_anchorRow < numberOfRows()) {
        // The anchor stays where it is and the range joins the present selection. With the anchor
        // at 2, a Shift-click on 5 adds 2 to 5, and one on 0 then adds 0 to 2 while 3 to 5 stay
        // selected.
        for (auto each = std::min(m_anchorRow, row); each <= std::max(m_anchorRow, row); ++each)
            selection.insert(static_cast<std::size_t>(each));
    } else {
        selection = { index };
        m_anchorRow = row;
    }
    selectRowIndexes(std::move(selection));
}

bool TableView::performTap(View& hit, const protocol::TouchInput&)
{
    auto row = rowForView(hit);
    if (row < 0)
        return false;
    // Selecting can run delegate code that drops the last reference to the table, so one is held
    // until the click is done.
    auto keepAlive = weak_from_this().lock();
    clickRow(row, Event::modifierFlags() & EventModifierFlags::DeviceIndependentFlagsMask);
    return true;
}

void TableView::removeRowsAtIndexes(const std::set<std::size_t>& indexes, std::uint64_t animation)
{
    m_removals.push_back({ indexes, animation });
    std::vector<std::shared_ptr<View>> going;
    // The views are gathered before the first one goes, because each removal shifts the later
    // indexes: taking 1 and then 3 straight out of five views would remove the original 1 and 4.
    // An index without a view is skipped.
    for (auto index : indexes) {
        if (index < subviews().size())
            going.push_back(subviews()[index]);
    }
    for (const auto& view : going)
        view->removeFromSuperview();
}

std::vector<TableViewRowAction> TableView::rowActionsForRow(std::int64_t row, TableRowActionEdge edge)
{
    auto delegate = m_delegate.lock();
    return delegate ? delegate->tableViewRowActionsForRow(*this, row, edge) : std::vector<TableViewRowAction> {};
}

void TableView::setDropRow(std::int64_t row, TableViewDropOperation operation)
{
    m_dropRow = row;
    m_dropOperation = operation;
}

DragOperation TableView::draggingUpdated(const DraggingInfo& info, std::int64_t row, TableViewDropOperation operation)
{
    // Stored before the delegate is asked, so that it can pick another target with setDropRow
    // while validating, and that choice stays for the drop.
    setDropRow(row, operation);
    // One registered type that the pasteboard can read is enough; with no registered types or no
    // pasteboard, the drag is refused.
    bool registered = info.draggingPasteboard
        && std::any_of(m_draggedTypes.begin(), m_draggedTypes.end(), [&](const auto& type) {
               return info.draggingPasteboard->canReadURLs({ type == UTTypeFileURL, { type } });
           });
    auto delegate = m_delegate.lock();
    if (!registered || !delegate)
        return DragOperationNone;
    return delegate->tableViewValidateDrop(*this, info, row, operation);
}

bool TableView::performDragOperation(const DraggingInfo& info)
{
    auto delegate = m_delegate.lock();
    return delegate && delegate->tableViewAcceptDrop(*this, info, m_dropRow, m_dropOperation);
}

void TableView::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    // The indexes come from a std::set, so they are written in ascending order, and as an empty
    // array when nothing is selected.
    properties.write(ViewProperty::selectedRowIndexes, [&](protocol::JsonWriter& json) {
        json.beginArray();
        for (auto index : selectedRowIndexes())
            json.value(index);
        json.endArray();
    });
    properties.set(ViewProperty::numberOfRows, numberOfRows());
}

} // namespace platform
