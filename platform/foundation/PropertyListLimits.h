#pragma once

namespace platform {

// Nested containers deeper than this are refused rather than walked recursively, so a hostile
// file cannot exhaust the stack. The scanners look before libplist parses; the bridge checks
// again while it converts.
inline constexpr int maximumPropertyListDepth = 512;

} // namespace platform
