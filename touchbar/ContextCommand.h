#pragma once

#include <cstdint>

namespace vantory {

// The commands of the context bar. The raw values are the segment tags that identify them.
enum class ContextCommand : std::int64_t {
    terminate = 0,
    hide = 1,
    unhide = 2,
};

// The string-table key of the command's label: "Quit", "Hide" or "Show".
const char* labelKey(ContextCommand command);

} // namespace vantory
