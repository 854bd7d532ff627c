#pragma once

#include "overrides/AppOverride.h"
#include "platform/appkit/View.h"
#include "settings/AppListSheetController.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class PopUpButton;
class TextField;
}

namespace vantory {

class AppListRow;

// A row of the overrides sheet: the application's title and a popup choosing its mode, whose
// selected tag is bound to the row's "kind".
class AppOverrideCell final : public platform::View {
public:
    explicit AppOverrideCell(std::shared_ptr<AppListRow> row);

    const std::shared_ptr<AppListRow>& objectValue() const { return m_row; }
    std::shared_ptr<platform::PopUpButton> kindPopup() const { return m_kindPopup.lock(); }
    // Fills the popup: one item per mode 1 to 7, titled "APPOVERRIDE_" and the number, tagged
    // with the number. Mode 0 cannot be chosen.
    void setKindPopup(const std::shared_ptr<platform::PopUpButton>& popup);

protected:
    std::string_view kind() const override { return "appOverrideCell"; }

private:
    std::shared_ptr<AppListRow> m_row;
    std::weak_ptr<platform::PopUpButton> m_kindPopup;
    std::shared_ptr<platform::TextField> m_title;
    std::shared_ptr<platform::PopUpButton> m_popup;
};

// The overrides sheet: the app list sheet whose rows are presentation-mode overrides, from
// the interface file "AppOverrides". An application the user adds gets mode 2.
class AppOverridesSheetController final : public AppListSheetController {
public:
    AppOverridesSheetController();

    std::string windowNibName() const override { return "AppOverrides"; }
    // The rows in the order they were added (not the display order).
    std::vector<std::shared_ptr<AppOverride>> appOverrides() const;
    // Each location that is a bundle with an identifier becomes a row, unless a row for that
    // application was there before; the new rows are not compared with one another.
    void addApplications(const std::vector<std::string>& urls) override;

    std::shared_ptr<platform::View> tableViewViewForRow(platform::TableView& table, std::int64_t row, const std::shared_ptr<platform::Object>& object) override;

    static void describeClass();
};

} // namespace vantory
