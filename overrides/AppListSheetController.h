#pragma once

#include "overrides/AppListItem.h"
#include "platform/appkit/TableView.h"
#include "settings/keyequivalents/KeyEquivalentWindowController.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {
class ArrayController;
class SegmentedControl;
class Window;
} // namespace platform

namespace vantory {

// A sheet listing applications, sorted by title: add them with an open panel or by dropping
// application bundles, remove them with the remove segment, a row action or Delete, then
// confirm or cancel. It stores nothing: its caller hears whether the user confirmed and reads
// the rows. An abstract base: the subclass names the interface file and turns locations into
// rows.
class AppListSheetController : public KeyEquivalentWindowController, public platform::TableViewDelegate {
public:
    AppListSheetController();
    ~AppListSheetController() override;

    // Shows the sheet on `parent` with `items` as its rows; `completion` runs once, with true
    // exactly when the sheet ended with OK. Called once per controller.
    virtual void presentSheet(platform::Window& parent, const std::vector<std::shared_ptr<AppListItem>>& items, std::function<void(bool)> completion);
    // Makes rows of application locations; nothing here.
    virtual void addApplications(const std::vector<std::string>& urls);
    // Removes the rows at these arranged indexes, with the fade and slide-up animation.
    void removeItems(const std::set<std::size_t>& indexes);

    void onOKClick(platform::Object* sender);
    void onCancelClick(platform::Object* sender);
    void onAddRemoveClick(platform::Object* sender);
    void deleteBackward(platform::Object* sender);

    void tableViewSelectionDidChange(platform::TableView& table) override;
    std::vector<platform::TableViewRowAction> tableViewRowActionsForRow(platform::TableView& table, std::int64_t row, platform::TableRowActionEdge edge) override;
    platform::DragOperation tableViewValidateDrop(platform::TableView& table, const platform::DraggingInfo& info, std::int64_t row,
        platform::TableViewDropOperation operation) override;
    bool tableViewAcceptDrop(platform::TableView& table, const platform::DraggingInfo& info, std::int64_t row, platform::TableViewDropOperation operation) override;

    const std::shared_ptr<platform::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<platform::ArrayController>& listController() const { return m_listController; }
    const std::shared_ptr<platform::SegmentedControl>& addRemoveControl() const { return m_addRemoveControl; }

    static void describeClass();

protected:
    void windowDidLoad() override;
    // The reading options of drops: file locations of application bundles only.
    static platform::PasteboardReadingOptions applicationReadingOptions();

private:
    std::shared_ptr<platform::TableView> m_tableView;
    std::shared_ptr<platform::ArrayController> m_listController;
    std::shared_ptr<platform::SegmentedControl> m_addRemoveControl;
    std::function<void(bool)> m_completion;
};

} // namespace vantory
