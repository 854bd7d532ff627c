#pragma once

// Process-wide state of the updater, forgotten between test cases. Only tests include this
// header; the definition sits beside the state it forgets.

namespace platform {

// Forgets the shared updater (its scheduled check then does nothing), so the next
// SoftwareUpdater::sharedUpdater() makes a new one.
void resetSharedUpdater();

} // namespace platform
