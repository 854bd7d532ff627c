/*
 * Runs a sheet that shows a list of applications on a parent window and reports through a stored
 * callback whether it ended with OK. The array controller holds the rows and the table shows them;
 * both arrive as outlets, so the methods test them before use. Additions from the open panel and
 * from drops meet in addApplications, while removals by key, segment or row action meet in
 * removeItems. Closures handed to the parent window, the panel, the animation and the row action
 * hold the controller weakly, so a late call finds it gone instead of keeping it alive.
 */
#include "overrides/AppListSheetController.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "overrides/AppListRow.h"

#include <filesystem>

namespace vantory {

namespace {

constexpr std::uint64_t command = platform::EventModifierFlags::Command;
constexpr std::uint16_t keyA = platform::raw(platform::KeyCode::a);
constexpr std::uint16_t keyDelete = platform::raw(platform::KeyCode::deleteKey);
// How much shorter than its parent's content the sheet is.
constexpr double sheetInset = 12;

// The local domain's application folders (URLsForDirectory:inDomains: with the applications
// directory and the local-domain mask): the root's Applications folder.
std::vector<std::string> localApplicationFolders()
{
    // The path is built from the platform's root, so the folder moves with that root.
    auto folder = std::filesystem::path(platform::rootPath()) / "Applications";
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // or unreadable folder simply gives an empty list.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return {};
    return { folder.string() };
}

} // namespace

AppListSheetController::AppListSheetController()
{
    describeClass();
}

AppListSheetController::~AppListSheetController() = default;

void AppListSheetController::describeClass()
{
    static bool described = false;
    // exchange returns the old value and sets the flag in one step: the first call sees false and
    // goes on, later ones see true and leave. The flag is already set while the body runs, so a
    // nested call returns at once too.
    if (std::exchange(described, true))
        return;
    platform::TableView::describeClass();
    using platform::ArrayController;
    using platform::SegmentedControl;
    using platform::TableView;
    // The quoted names are the contract with interface files and key equivalents.
    // "deleteBackward:" must stay the same as the selector that windowDidLoad binds to the Delete
    // key.
    platform::ClassBuilder<AppListSheetController>("AppListSheetController", "KeyEquivalentWindowController")
        .abstract()
        .outlet<TableView>("tableView", [](AppListSheetController& sheet, std::shared_ptr<TableView> table) { sheet.m_tableView = std::move(table); })
        .outlet<ArrayController>("listController", [](AppListSheetController& sheet, std::shared_ptr<ArrayController> controller) {
            sheet.m_listController = std::move(controller);
        })
        .outlet<SegmentedControl>("addRemoveControl", [](AppListSheetController& sheet, std::shared_ptr<SegmentedControl> control) {
            sheet.m_addRemoveControl = std::move(control);
        })
        .action("onOKClick:", &AppListSheetController::onOKClick)
        .action("onCancelClick:", &AppListSheetController::onCancelClick)
        .action("onAddRemoveClick:", &AppListSheetController::onAddRemoveClick)
        .action("deleteBackward:", &AppListSheetController::deleteBackward)
        .add();
}

// Both the validation and the acceptance of a drop use these options, so a drop that shows the
// copy cursor is judged by the same rule when it lands.
platform::PasteboardReadingOptions AppListSheetController::applicationReadingOptions()
{
    return { true, { platform::UTTypeApplicationBundle } };
}

void AppListSheetController::windowDidLoad()
{
    KeyEquivalentWindowController::windowDidLoad();
    // The table registers for any file URL, since a drag announces only that type;
    // tableViewValidateDrop then narrows it to application bundles.
    if (m_tableView)
        m_tableView->registerForDraggedTypes({ platform::UTTypeFileURL });
    // Command-A selects all rows. Delete is bound with modifier mask 0, that is, pressed without
    // modifiers.
    setKeyboardSelectors({
        { keyA, { "selectAll:", command } },
        { keyDelete, { "deleteBackward:", 0 } },
    });
}

// Without a window or a list controller the method returns before it stores the completion, so
// nothing is shown and the callback does not run.
void AppListSheetController::presentSheet(platform::Window& parent, const std::vector<std::shared_ptr<AppListItem>>& items, std::function<void(bool)> completion)
{
    auto sheet = window();
    if (!sheet || !m_listController)
        return;
    // Only the height follows the parent: with parent content 600 high the sheet's content becomes
    // 588, and its width stays as it was.
    if (parent.contentView() && sheet->contentView())
        sheet->setContentSize({ sheet->contentSize().width, parent.contentSize().height - sheetInset });

    // The order is set before the rows go in, so they are arranged by title from the start. The
    // standard localized comparison reads digits as numbers, which puts "App 2" before "App 10".
    m_listController->setSortDescriptors({ platform::SortDescriptor { "title", true, "localizedStandardCompare:" } });
    std::vector<std::shared_ptr<platform::Object>> rows;
    for (const auto& item : items)
        rows.push_back(std::make_shared<AppListRow>(item));
    m_listController->addObjects(rows);
    // Switched on only after the initial rows are in, so that the setting applies to applications
    // added later and not to the opening contents.
    m_listController->setSelectsInsertedObjects(true);

    // Stored before the sheet begins, because the end handler takes the callback from this member.
    m_completion = std::move(completion);
    std::weak_ptr<AppListSheetController> weakSelf = std::static_pointer_cast<AppListSheetController>(shared_from_this());
    parent.beginSheet(sheet, [weakSelf](platform::ModalResponseCode code) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Once: the completion (which may hold this controller) is let go as it runs.
        if (auto done = std::exchange(self->m_completion, nullptr))
            done(code == platform::ModalResponseOK);
    });
}

void AppListSheetController::addApplications(const std::vector<std::string>&) { }

// The indexes are positions in the sorted arrangement, which is what the table's rows and the
// controller's selection use, not positions in the order of adding.
void AppListSheetController::removeItems(const std::set<std::size_t>& indexes)
{
    if (indexes.empty())
        return;
    std::weak_ptr<AppListSheetController> weakSelf = std::static_pointer_cast<AppListSheetController>(shared_from_this());
    // The table drops its rows first and the array controller follows in the completion. The first
    // closure runs during this call and may capture by reference; the second runs on a later turn,
    // so it needs its own copy of the indexes.
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext&) {
            if (m_tableView)
                m_tableView->removeRowsAtIndexes(indexes, platform::TableViewAnimation::fade | platform::TableViewAnimation::slideUp);
        },
        [weakSelf, indexes] {
            if (auto self = weakSelf.lock(); self && self->m_listController)
                self->m_listController->removeObjectsAtArrangedObjectIndexes(indexes);
        });
}

// Ending the sheet through its parent makes the handler from presentSheet run, which passes true
// on. When the window is not attached as a sheet there is no parent and the click does nothing.
void AppListSheetController::onOKClick(platform::Object*)
{
    auto sheet = window();
    if (sheet && sheet->sheetParent())
        sheet->sheetParent()->endSheet(*sheet, platform::ModalResponseOK);
}

void AppListSheetController::onCancelClick(platform::Object*)
{
    auto sheet = window();
    if (sheet && sheet->sheetParent())
        sheet->sheetParent()->endSheet(*sheet, platform::ModalResponseCancel);
}

// Segment 0 adds and segment 1 removes; any other number, such as -1, does nothing.
void AppListSheetController::onAddRemoveClick(platform::Object* sender)
{
    auto* control = dynamic_cast<platform::SegmentedControl*>(sender);
    if (!control)
        return;
    switch (control->selectedSegment()) {
    case 0: {
        auto folders = localApplicationFolders();
        auto panel = platform::OpenPanel::openPanel();
        panel->setAllowsMultipleSelection(true);
        panel->setAllowedFileTypes({ platform::UTTypeApplicationBundle });
        panel->setDirectoryURL(folders.empty() ? std::nullopt : std::optional(folders.front()));
        std::weak_ptr<AppListSheetController> weakSelf = std::static_pointer_cast<AppListSheetController>(shared_from_this());
        // The handler captures the panel as well, because the chosen locations are read from it
        // only after the user has answered.
        panel->beginSheetModalForWindow(window().get(), [weakSelf, panel](platform::ModalResponseCode response) {
            auto self = weakSelf.lock();
            if (self && response == platform::ModalResponseOK)
                self->addApplications(panel->URLs());
        });
        break;
    }
    case 1:
        deleteBackward(nullptr);
        break;
    default:
        break;
    }
}

// The sender is not used, which lets the remove segment pass null. With nothing selected
// removeItems gets an empty set and returns.
void AppListSheetController::deleteBackward(platform::Object*)
{
    if (m_listController)
        removeItems(m_listController->selectionIndexes());
}

void AppListSheetController::tableViewSelectionDidChange(platform::TableView& table)
{
    // Segment 1 is the remove segment of onAddRemoveClick; it is enabled only while at least one
    // row is selected.
    if (m_addRemoveControl)
        m_addRemoveControl->setEnabledForSegment(!table.selectedRowIndexes().empty(), 1);
}

std::vector<platform::TableViewRowAction> AppListSheetController::tableViewRowActionsForRow(platform::TableView&, std::int64_t, platform::TableRowActionEdge)
{
    platform::TableViewRowAction remove;
    remove.style = platform::TableViewRowAction::Style::destructive;
    remove.title = platform::Bundle::mainBundle()->localizedStringForKey("Remove");
    std::weak_ptr<AppListSheetController> weakSelf = std::static_pointer_cast<AppListSheetController>(shared_from_this());
    remove.handler = [weakSelf](const platform::TableViewRowAction&, std::int64_t row) {
        // The sign is tested before the cast: -1 turned into an unsigned index would become the
        // largest value of the type. The action removes its own row, whatever the selection is.
        if (auto self = weakSelf.lock(); self && row >= 0)
            self->removeItems({ static_cast<std::size_t>(row) });
    };
    return { remove };
}

platform::DragOperation AppListSheetController::tableViewValidateDrop(platform::TableView& table, const platform::DraggingInfo& info, std::int64_t,
    platform::TableViewDropOperation operation)
{
    bool readable = info.draggingPasteboard && info.draggingPasteboard->canReadURLs(applicationReadingOptions());
    if (operation != platform::TableViewDropOperation::above || !readable)
        return platform::DragOperationNone;
    // Row -1 replaces the proposed position. The list is sorted by title, so the user cannot
    // choose a place, and tableViewAcceptDrop ignores its row argument as well.
    table.setDropRow(-1, platform::TableViewDropOperation::above);
    return platform::DragOperationCopy;
}

bool AppListSheetController::tableViewAcceptDrop(platform::TableView&, const platform::DraggingInfo& info, std::int64_t, platform::TableViewDropOperation)
{
    if (!info.draggingPasteboard)
        return false;
    auto urls = info.draggingPasteboard->readURLs(applicationReadingOptions());
    // True means that bundle locations were read and handed on, not that rows were added;
    // addApplications may skip some or all of them.
    if (urls.empty())
        return false;
    addApplications(urls);
    return true;
}

} // namespace vantory
