/*
 * Translates a table's key paths into calls on the row's list entry, with "kind" reserved for
 * entries that are overrides.
 */
#include "overrides/AppListRow.h"

#include "overrides/AppOverride.h"

namespace vantory {

std::optional<platform::PlistValue> AppListRow::valueForKeyPath(std::string_view keyPath) const
{
    if (!m_item)
        return std::nullopt;
    if (keyPath == "title")
        return platform::PlistValue(m_item->title());
    if (keyPath == "bundleID")
        return platform::PlistValue(m_item->bundleID());
    if (keyPath == "kind") {
        if (auto* entry = dynamic_cast<const AppOverride*>(m_item.get()))
            return platform::PlistValue(entry->kind());
    }
    return std::nullopt;
}

// An empty row also ends in the error, since casting a null pointer gives null. Nothing is changed
// unless all three conditions hold.
platform::Result<void> AppListRow::setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value)
{
    auto* entry = dynamic_cast<AppOverride*>(m_item.get());
    auto kind = value ? value->exactInteger() : std::nullopt;
    if (keyPath != "kind" || !entry || !kind)
        return platform::Error::make("a row sets only the kind of an override, to an integer");
    entry->setKind(*kind);
    return {};
}

platform::ObservationToken AppListRow::observeKeyPath(std::string_view keyPath, ValueObserver observer)
{
    if (!m_item)
        return {};
    // The handler outlives this call, so it owns a copy of the key. It also holds `this`: the row
    // must still exist whenever it runs, because it reads the value afresh then.
    std::string key(keyPath);
    return m_item->observeValueForKey(keyPath, [this, key, observer = std::move(observer)] { observer(valueForKeyPath(key)); });
}

} // namespace vantory
