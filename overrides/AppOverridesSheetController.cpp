/*
 * Fills the application list sheet with presentation-mode overrides and builds the view for each
 * row. The sheet wraps an AppOverride in an AppListRow when an application is added and unwraps it
 * again when the caller asks for the entries. Each cell holds its row strongly and forwards key
 * paths below "objectValue." to it, so a bound control reads and writes the row's item without the
 * sheet taking part. The views inside a cell are held weakly, since the view tree owns them.
 */
#include "overrides/AppOverridesSheetController.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "overrides/AppListRow.h"

namespace vantory {

namespace {

constexpr std::string_view rowPrefix = "objectValue.";

// Strips the prefix: "objectValue.kind" gives "kind", while a bare "kind" gives nothing. The
// result is a view into the argument, so it must not outlive the caller's string.
std::optional<std::string_view> rowKey(std::string_view keyPath)
{
    if (keyPath.substr(0, rowPrefix.size()) != rowPrefix)
        return std::nullopt;
    return keyPath.substr(rowPrefix.size());
}

} // namespace

AppOverrideCell::AppOverrideCell(std::shared_ptr<AppListRow> row)
    : m_row(std::move(row))
{
    describeClass();
}

std::shared_ptr<AppOverrideCell> AppOverrideCell::make(std::shared_ptr<AppListRow> row)
{
    // The constructor registers the cell's class, so its outlets are known by the time the file is
    // loaded with the cell as owner.
    auto cell = std::make_shared<AppOverrideCell>(std::move(row));
    // The views are the cell's subviews, so nothing else of the file needs keeping.
    (void)platform::InterfaceFile::load("AppOverrideCell", cell, *platform::Bundle::mainBundle());
    // The image view exists only after loading, so the icon is set here. The row may be null,
    // because tableViewViewForRow passes on the result of a cast.
    if (auto image = cell->imageView(); image && cell->m_row)
        image->setImage(cell->m_row->item()->icon());
    return cell;
}

void AppOverrideCell::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    platform::PopUpButton::describeClass();
    using platform::ImageView;
    using platform::PopUpButton;
    using platform::TextField;
    // The contentView outlet adds the loaded view as a subview, which gives it an owner; the other
    // outlets keep weak references only.
    platform::ClassBuilder<AppOverrideCell>("AppOverrideCell", "View")
        .abstract()
        .outlet<PopUpButton>("kindPopup", [](AppOverrideCell& cell, std::shared_ptr<PopUpButton> popup) { cell.setKindPopup(popup); })
        .outlet<ImageView>("imageView", [](AppOverrideCell& cell, std::shared_ptr<ImageView> view) { cell.m_imageView = view; })
        .outlet<TextField>("textField", [](AppOverrideCell& cell, std::shared_ptr<TextField> field) { cell.m_textField = field; })
        .outlet<platform::View>("contentView", [](AppOverrideCell& cell, std::shared_ptr<platform::View> view) { cell.addSubview(std::move(view)); })
        .add();
}

std::optional<platform::PlistValue> AppOverrideCell::valueForKeyPath(std::string_view keyPath) const
{
    auto key = rowKey(keyPath);
    return key && m_row ? m_row->valueForKeyPath(*key) : std::nullopt;
}

// A path outside the row, or a cell without a row, is an error here, whereas reading gives no
// value and observing gives an empty token.
platform::Result<void> AppOverrideCell::setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value)
{
    auto key = rowKey(keyPath);
    if (!key || !m_row)
        return platform::Error::make("a cell has no key " + std::string(keyPath));
    return m_row->setValueForKeyPath(*key, std::move(value));
}

platform::ObservationToken AppOverrideCell::observeKeyPath(std::string_view keyPath, ValueObserver observer)
{
    auto key = rowKey(keyPath);
    if (!key || !m_row)
        return {};
    return m_row->observeKeyPath(*key, std::move(observer));
}

void AppOverrideCell::setKindPopup(const std::shared_ptr<platform::PopUpButton>& popup)
{
    m_kindPopup = popup;
    if (!popup)
        return;
    for (auto mode : AppOverride::allKinds) {
        // Skips the first entry of allKinds, which leaves tags 1 to 7. The tag is the raw mode
        // number, so the selected tag can serve as the row's kind without a translation.
        if (AppOverride::rawValue(mode) == 0)
            continue;
        popup->addItem({ platform::Bundle::mainBundle()->localizedStringForKey(AppOverride::localizationKey(mode)), AppOverride::rawValue(mode), {} });
    }
}

AppOverridesSheetController::AppOverridesSheetController()
{
    describeClass();
}

void AppOverridesSheetController::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    // The parent class and the cell are described first, since the builder below refers to the
    // parent by its name and the sheet's rows use the cell.
    AppListSheetController::describeClass();
    AppOverrideCell::describeClass();
    platform::ClassBuilder<AppOverridesSheetController>("AppOverridesSheetController", "AppListSheetController").add();
}

std::vector<std::shared_ptr<AppOverride>> AppOverridesSheetController::appOverrides() const
{
    std::vector<std::shared_ptr<AppOverride>> overrides;
    if (!listController())
        return overrides;
    for (const auto& object : listController()->content()) {
        auto row = std::dynamic_pointer_cast<AppListRow>(object);
        auto entry = row ? std::dynamic_pointer_cast<AppOverride>(row->item()) : nullptr;
        // All or nothing: a single row that does not wrap an AppOverride empties the whole result,
        // so a caller never gets a partial list.
        if (!entry)
            return {};
        overrides.push_back(std::move(entry));
    }
    return overrides;
}

void AppOverridesSheetController::addApplications(const std::vector<std::string>& urls)
{
    // Taken once, before the loop, so the comparison below covers only rows that were listed when
    // the call began.
    auto existing = appOverrides();
    std::vector<std::shared_ptr<platform::Object>> added;
    for (const auto& url : urls) {
        auto bundle = platform::Bundle::bundleWithPath(url);
        auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
        // A location that is no bundle, or a bundle without an identifier, is skipped and the rest
        // still go in.
        if (!identifier)
            continue;
        auto entry = std::make_shared<AppOverride>(*identifier);
        bool listed = std::any_of(existing.begin(), existing.end(), [&](const auto& row) { return row->isEqual(*entry); });
        if (!listed)
            added.push_back(std::make_shared<AppListRow>(entry));
    }
    // The rows go in with one call, and a call that found nothing new leaves the controller and
    // its selection untouched.
    if (listController() && !added.empty())
        listController()->addObjects(added);
}

std::shared_ptr<platform::View> AppOverridesSheetController::tableViewViewForRow(platform::TableView&, std::int64_t, const std::shared_ptr<platform::Object>& object)
{
    return AppOverrideCell::make(std::dynamic_pointer_cast<AppListRow>(object));
}

} // namespace vantory
