#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// An icon as a browser can draw it.
struct IconImage {
    std::string contentType;
    std::string bytes;

    // The image in an icon file's bytes: a PNG or JPEG as it is, or the largest PNG inside an
    // ICNS container (the form application bundles carry). Nullopt for anything else,
    // including an ICNS whose element lengths do not fit the file.
    static std::optional<IconImage> fromFile(std::string_view bytes);
};

} // namespace desktop
