#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace desktop {

// One notice read from an inotify descriptor. `name` is the name of the file inside the watched
// folder that the notice is about, without the kernel's padding; it is empty for a notice about
// the watched file or folder itself and for the queue's overflow (watch -1, IN_Q_OVERFLOW).
struct InotifyEvent {
    int watch { -1 };
    std::uint32_t mask { 0 };
    std::string_view name;
};

// The notices in the bytes of one read of an inotify descriptor, in order; the names point into
// `bytes`. A notice cut short by the end of the bytes is left out, never read past the end.
std::vector<InotifyEvent> inotifyEvents(std::span<const char> bytes);

} // namespace desktop
