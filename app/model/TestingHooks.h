#pragma once

// Process-wide state of the entry model, forgotten between test cases. Only tests include this
// header; the definition sits beside the state it forgets.

namespace vantory {

// Forgets the pinned list, so the next use loads it again.
void resetPinnedAppsForTesting();

} // namespace vantory
