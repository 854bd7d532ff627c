#pragma once

namespace protocol {

// Once a process has told the system that it exits (or its link has closed), the system gives it
// this long to be gone and then kills it. What a process does on its way out, such as writing
// its preferences, is bounded to well within it.
inline constexpr double exitGraceSeconds = 5.0;

} // namespace protocol
