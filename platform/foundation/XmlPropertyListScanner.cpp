#include "platform/foundation/XmlPropertyListScanner.h"

#include "platform/foundation/PropertyListLimits.h"

#include <algorithm>
#include <cstddef>

namespace platform {

// libplist's XML parser also recurses once per level; a nesting deeper than the reader accepts
// is refused before it sees the text. Comments and character data are skipped so that markup
// inside them does not count.
bool xmlNestsTooDeeply(std::string_view text)
{
    int depth = 0;
    std::size_t index = 0;
    while ((index = text.find('<', index)) != std::string_view::npos) {
        auto rest = text.substr(index);
        std::string_view closing;
        if (rest.starts_with("<!--"))
            closing = "-->";
        else if (rest.starts_with("<![CDATA["))
            closing = "]]>";
        if (!closing.empty()) {
            auto end = text.find(closing, index + 4);
            if (end == std::string_view::npos)
                return false;
            index = end + closing.size();
            continue;
        }
        if (rest.starts_with("</array") || rest.starts_with("</dict")) {
            depth = std::max(0, depth - 1);
        } else if (rest.starts_with("<array") || rest.starts_with("<dict")) {
            auto end = rest.find('>');
            if (end == std::string_view::npos)
                return false;
            if (rest[end - 1] != '/' && ++depth > maximumPropertyListDepth + 1)
                return true;
        }
        ++index;
    }
    return false;
}

} // namespace platform
