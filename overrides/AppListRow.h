#pragma once

#include "overrides/AppListItem.h"
#include "platform/appkit/Object.h"

#include <memory>

namespace vantory {

// An application list entry as a row object of a table: its keys "title", "bundleID" and, for
// an override, "kind" can be read, observed and bound (the kind also set).
class AppListRow final : public platform::Object {
public:
    explicit AppListRow(std::shared_ptr<AppListItem> item)
        : m_item(std::move(item)) { }

    const std::shared_ptr<AppListItem>& item() const { return m_item; }

    std::optional<platform::PlistValue> valueForKeyPath(std::string_view keyPath) const override;
    platform::Result<void> setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value) override;
    platform::ObservationToken observeKeyPath(std::string_view keyPath, ValueObserver observer) override;

private:
    std::shared_ptr<AppListItem> m_item;
};

} // namespace vantory
