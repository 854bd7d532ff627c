#pragma once

#include "overrides/AppOverride.h"
#include "platform/foundation/PropertyList.h"

#include <memory>
#include <optional>
#include <vector>

namespace vantory {

// The system's per-application presentation table, as entries: one per pair of the table, in
// the table's own order. Numbers that are not whole or do not fit a signed 64-bit integer read
// as 0; pairs whose value is no number are skipped.
std::vector<std::shared_ptr<AppOverride>> readAppOverrides();
// Makes `overrides` the system's whole table; for one bundle identifier the later entry wins.
// An empty list clears the table with nothing, never with an empty dictionary.
void writeAppOverrides(const std::vector<std::shared_ptr<AppOverride>>& overrides);

// The conversions the two use, apart from the system.
std::vector<std::shared_ptr<AppOverride>> appOverridesFromTable(const std::optional<platform::PlistDictionary>& table);
std::optional<platform::PlistDictionary> tableFromAppOverrides(const std::vector<std::shared_ptr<AppOverride>>& overrides);

} // namespace vantory
