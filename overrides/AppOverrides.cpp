/*
 * Converts between the system's presentation table and a list of entries; the read and write
 * functions only join these conversions to the system calls. Writing replaces the whole table, so
 * callers pass the full list and not just the changed entries.
 */
#include "overrides/AppOverrides.h"

#include "platform/appkit/DFRFoundation.h"

namespace vantory {

std::vector<std::shared_ptr<AppOverride>> appOverridesFromTable(const std::optional<platform::PlistDictionary>& table)
{
    std::vector<std::shared_ptr<AppOverride>> overrides;
    if (!table)
        return overrides;
    overrides.reserve(table->size());
    for (const auto& [bundleID, value] : *table) {
        if (!value.isNumber())
            continue;
        auto entry = std::make_shared<AppOverride>(bundleID);
        // The entry is new and has no observers yet, so setting the kind notifies nobody.
        entry->setKind(value.exactInteger().value_or(0));
        overrides.push_back(std::move(entry));
    }
    return overrides;
}

std::optional<platform::PlistDictionary> tableFromAppOverrides(const std::vector<std::shared_ptr<AppOverride>>& overrides)
{
    platform::PlistDictionary table;
    for (const auto& entry : overrides) {
        if (entry)
            table.insert_or_assign(entry->bundleID(), platform::PlistValue(static_cast<long long>(entry->kind())));
    }
    // Reached for an empty list and also for one that holds only null entries, which are skipped
    // above.
    if (table.empty())
        return std::nullopt;
    return table;
}

std::vector<std::shared_ptr<AppOverride>> readAppOverrides()
{
    return appOverridesFromTable(platform::DFRPresentationModeGetAppOverrides());
}

void writeAppOverrides(const std::vector<std::shared_ptr<AppOverride>>& overrides)
{
    platform::DFRPresentationModeSetAppOverrides(tableFromAppOverrides(overrides));
}

} // namespace vantory
