#pragma once

#include <string>
#include <string_view>

namespace platform {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF. Text from
// files is checked with this before anything converts it to UTF-16 or trusts its lengths.
bool isValidUtf8(std::string_view text);

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace platform
