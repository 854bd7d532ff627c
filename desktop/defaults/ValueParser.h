#pragma once

#include "base/Result.h"
#include "platform/foundation/PropertyList.h"

#include <optional>
#include <string_view>

namespace desktop {

// A value given on the command line without a type flag. Text that starts (after white space)
// like a property list is parsed as one, and an error when it is not: old-style text
// (`(a, b)`, `{a = 1;}`, `<00ff>`, `"a quoted string"`) or an XML fragment
// (`<dict><key>k</key><string>v</string></dict>`, `<integer>3</integer>`). Anything else is
// the text itself, as a string. Text that no property list can hold (bytes that are not UTF-8,
// a NUL, whether written as such or as an escape) is refused here, so that every value
// accepted can be stored.
base::Result<platform::PlistValue> parseValueText(std::string_view text);

// Old-style property-list text: strings bare (letters, digits and `_$+/:.-`) or quoted with
// C escapes and \Uxxxx, arrays `( … )`, dictionaries `{ key = value; … }`, data `<hex>`, with
// // and /* */ comments. Linear in the text, nesting at most maximumOldStyleDepth deep.
base::Result<platform::PlistValue> parseOldStyle(std::string_view text);
inline constexpr int maximumOldStyleDepth = 128;
inline constexpr std::size_t maximumValueTextSize = 4 * 1024 * 1024;

// A date for -date: "YYYY-MM-DD", optionally with " hh:mm:ss" (or "Thh:mm:ss") and a zone
// ("Z", "+hhmm", " +hh:mm"); without a zone the time is UTC.
base::Result<platform::Date> parseDate(std::string_view text);

// A real number as -float and an XML <real> take it: decimal or exponent notation with an
// optional sign, or inf, infinity and nan in any case; white space around it is ignored.
std::optional<double> parseReal(std::string_view text);

} // namespace desktop
