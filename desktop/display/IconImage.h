#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// An icon as a browser can draw it.
struct IconImage {
    std::string contentType;
    std::string bytes;

    // The image in an icon file's bytes, read as the applications read it (the platform's
    // ImageFile): a PNG or JPEG that decodes, as it is, or an ICNS container's largest PNG entry
    // that decodes. Nullopt for anything else.
    static std::optional<IconImage> fromFile(std::string_view bytes);
};

} // namespace desktop
