#pragma once

#include "platform/foundation/PropertyList.h"

#include <string>

namespace desktop {

// The tool's text rendering of a property-list value: dictionaries as `{ key = value; }` and
// arrays as `( a, b )`, one entry per line, indented by four spaces per level; strings quoted
// only when they hold anything but letters, digits and `_$./:-`; booleans as 1 and 0; data
// as `{length = N, bytes = 0x...}`; dates as `YYYY-MM-DD hh:mm:ss +0000`.
std::string renderValue(const platform::PlistValue& value, int indent = 0);

// What `read DOMAIN KEY` prints: a string bare, everything else as renderValue.
std::string renderTopLevel(const platform::PlistValue& value);

// "boolean", "integer", "float", "string", "array", "dictionary", "data", "date" or "uid".
std::string typeName(const platform::PlistValue& value);

} // namespace desktop
