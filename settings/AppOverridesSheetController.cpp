#include "settings/AppOverridesSheetController.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "settings/AppListRow.h"

namespace vantory {

AppOverrideCell::AppOverrideCell(std::shared_ptr<AppListRow> row) : m_row(std::move(row))
{
    m_title = std::make_shared<platform::TextField>();
    if (m_row)
        m_title->setStringValue(m_row->item()->title());
    addSubview(m_title);
    m_popup = std::make_shared<platform::PopUpButton>();
    addSubview(m_popup);
    setKindPopup(m_popup);
    // The row's own key, so the binding cannot be refused.
    if (m_row)
        (void)m_popup->bind("selectedTag", m_row, "kind");
}

// Items are appended without clearing the popup, so connecting the same popup twice would list
// each mode twice.
void AppOverrideCell::setKindPopup(const std::shared_ptr<platform::PopUpButton>& popup)
{
    m_kindPopup = popup;
    if (!popup)
        return;
    for (auto mode : AppOverride::allKinds) {
        if (AppOverride::rawValue(mode) == 0)
            continue;
        // The raw value serves as the tag, which is what the binding to the row's kind compares
        // and stores; the position in the menu differs because mode 0 is left out.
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
    AppListSheetController::describeClass();
    platform::PopUpButton::describeClass();
    platform::ClassBuilder<AppOverridesSheetController>("AppOverridesSheetController", "AppListSheetController").add();
}

// Reads the controller's content, not its arranged objects, so sorting does not affect the order.
std::vector<std::shared_ptr<AppOverride>> AppOverridesSheetController::appOverrides() const
{
    std::vector<std::shared_ptr<AppOverride>> overrides;
    if (!listController())
        return overrides;
    for (const auto& object : listController()->content()) {
        auto row = std::dynamic_pointer_cast<AppListRow>(object);
        auto entry = row ? std::dynamic_pointer_cast<AppOverride>(row->item()) : nullptr;
        // One row that is not an override empties the whole result: with such a row in second
        // place, the first entry is dropped too and no partial list is returned.
        if (!entry)
            return {};
        overrides.push_back(std::move(entry));
    }
    return overrides;
}

// Compares each location with a snapshot of the rows taken before the loop. If A is listed and A
// and B are dropped, only B is added. Locations without a bundle or an identifier are skipped, and
// the others still go in.
void AppOverridesSheetController::addApplications(const std::vector<std::string>& urls)
{
    auto existing = appOverrides();
    std::vector<std::shared_ptr<platform::Object>> added;
    for (const auto& url : urls) {
        auto bundle = platform::Bundle::bundleWithPath(url);
        auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
        if (!identifier)
            continue;
        auto entry = std::make_shared<AppOverride>(*identifier);
        bool listed = std::any_of(existing.begin(), existing.end(), [&](const auto& row) { return row->isEqual(*entry); });
        if (!listed)
            added.push_back(std::make_shared<AppListRow>(entry));
    }
    // The new rows go in with a single call after the loop, so the controller receives them as one
    // insertion.
    if (listController() && !added.empty())
        listController()->addObjects(added);
}

std::shared_ptr<platform::View> AppOverridesSheetController::tableViewViewForRow(platform::TableView&, std::int64_t, const std::shared_ptr<platform::Object>& object)
{
    return std::make_shared<AppOverrideCell>(std::dynamic_pointer_cast<AppListRow>(object));
}

} // namespace vantory
