#pragma once

// Process-wide switches of the foundation library for tests. Only tests include this header;
// each definition sits beside the state it switches.

namespace platform {

// Makes Task::waitUntilExit(seconds) do without process descriptors, as on a kernel that has
// none (pidfd_open fails).
void setProcessDescriptorsDisabledForTesting(bool disabled);

} // namespace platform
