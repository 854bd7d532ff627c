#pragma once

#include "platform/foundation/PropertyList.h"

#include <optional>
#include <string>

namespace platform {

// The Control Strip presence functions. On the real platform they are looked up when the
// process loads and may be missing, so they are function pointers: test for null before
// calling. Tests set them to null to stand for a system without them, and put them back
// with restoreControlStripPresenceFunctions().
using ControlStripPresenceGetter = bool (*)(const std::string& identifier);
using ControlStripPresenceSetter = void (*)(const std::string& identifier, bool present);
extern ControlStripPresenceGetter DFRElementGetControlStripPresenceForIdentifier;
extern ControlStripPresenceSetter DFRElementSetControlStripPresenceForIdentifier;
void restoreControlStripPresenceFunctions();

// The system's per-application presentation-mode table: bundle identifier to number. The
// getter gives nothing when the table is empty (or the system cannot be reached). The setter
// replaces the whole table; nothing clears it. A table with a value that is not a number is
// refused and leaves the system's table as it was.
std::optional<PlistDictionary> DFRPresentationModeGetAppOverrides();
void DFRPresentationModeSetAppOverrides(const std::optional<PlistDictionary>& overrides);

} // namespace platform
