#pragma once

#include "overrides/AppOverride.h"
#include "platform/appkit/View.h"
#include "overrides/AppListSheetController.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class ImageView;
class PopUpButton;
class TextField;
} // namespace platform

namespace vantory {

class AppListRow;

// A row of the overrides sheet, from the interface file "AppOverrideCell" with the cell as its
// owner: the application's icon and title and a popup choosing its mode, whose selected tag is
// bound to the row's kind ("objectValue.kind": key paths below "objectValue." are the row's).
class AppOverrideCell final : public platform::View {
public:
    // Loads the cell's views; a file that cannot be loaded leaves the cell empty.
    static std::shared_ptr<AppOverrideCell> make(std::shared_ptr<AppListRow> row);
    explicit AppOverrideCell(std::shared_ptr<AppListRow> row);

    const std::shared_ptr<AppListRow>& objectValue() const { return m_row; }
    std::shared_ptr<platform::PopUpButton> kindPopup() const { return m_kindPopup.lock(); }
    // Fills the popup: one item per mode 1 to 7, titled "APPOVERRIDE_" and the number, tagged
    // with the number. Mode 0 cannot be chosen.
    void setKindPopup(const std::shared_ptr<platform::PopUpButton>& popup);
    std::shared_ptr<platform::ImageView> imageView() const { return m_imageView.lock(); }
    std::shared_ptr<platform::TextField> textField() const { return m_textField.lock(); }

    std::optional<platform::PlistValue> valueForKeyPath(std::string_view keyPath) const override;
    platform::Result<void> setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value) override;
    platform::ObservationToken observeKeyPath(std::string_view keyPath, ValueObserver observer) override;

    static void describeClass();

protected:
    std::string_view kind() const override { return platform::ViewKind::appOverrideCell; }

private:
    std::shared_ptr<AppListRow> m_row;
    std::weak_ptr<platform::PopUpButton> m_kindPopup;
    std::weak_ptr<platform::ImageView> m_imageView;
    std::weak_ptr<platform::TextField> m_textField;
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
