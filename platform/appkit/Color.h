#pragma once

#include <string>

namespace platform {

// A colour the system names; the display decides what it looks like.
struct Color {
    std::string name;

    static Color labelColor() { return { "labelColor" }; }
    static Color secondaryLabelColor() { return { "secondaryLabelColor" }; }
    static Color clearColor() { return { "clearColor" }; }
    bool operator==(const Color&) const = default;
};

} // namespace platform
