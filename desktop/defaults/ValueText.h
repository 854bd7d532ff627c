#pragma once

#include "platform/foundation/PropertyList.h"

#include <string>

namespace desktop {

// The tool's text rendering of a property-list value, laid out as people who read preferences
// on the command line expect it:
// - a dictionary is `{`, one `key = value;` per line, `}`; an array `(`, items separated by
//   commas, one per line, `)`; each entry four spaces deeper than its container, and a nested
//   container starts with its own level's indent even after `key = `, so that its closing
//   bracket lines up with its entries' container;
// - strings and keys are quoted unless they are ASCII letters and digits only, with `\"`,
//   `\\`, `\n`, `\t` and `\Uxxxx` (UTF-16, for everything outside printable ASCII) escapes;
// - booleans are 1 and 0; data `{length = N, bytes = 0x…}`, more than 24 bytes shortened to
//   the first 16 and the last 8; dates `YYYY-MM-DD hh:mm:ss +0000` in UTC.
std::string renderValue(const platform::PlistValue& value, int level = 0);

// What `read DOMAIN KEY` prints: a string bare, everything else as renderValue.
std::string renderTopLevel(const platform::PlistValue& value);

// A date as `YYYY-MM-DD hh:mm:ss +0000`, four digits of year and more when needed.
std::string dateText(const platform::Date& date);

// "boolean", "integer", "float", "string", "array", "dictionary", "data", "date" or "uid".
std::string typeName(const platform::PlistValue& value);

} // namespace desktop
