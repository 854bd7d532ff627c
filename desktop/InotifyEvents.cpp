/*
 * Walks a buffer of variable-length inotify records, each a fixed header and a padded name, into a
 * list of notices.
 */
#include "desktop/InotifyEvents.h"

#include <cstring>
#include <sys/inotify.h>

namespace desktop {

std::vector<InotifyEvent> inotifyEvents(std::span<const char> bytes)
{
    std::vector<InotifyEvent> events;
    std::size_t offset = 0;
    while (bytes.size() - offset >= sizeof(inotify_event)) {
        // Copied out: the bytes need not be aligned for the header.
        inotify_event header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const char* name = bytes.data() + offset + sizeof header;
        if (header.len > bytes.size() - offset - sizeof header)
            break;
        events.push_back({ header.wd, header.mask, std::string_view(name, ::strnlen(name, header.len)) });
        // The length counts the padding too: a 16-byte header with a length of 16 moves on by 32.
        offset += sizeof header + header.len;
    }
    return events;
}

} // namespace desktop
