#pragma once

namespace platform {

// Lengths in points.
struct Size {
    double width { 0 };
    double height { 0 };
    bool operator==(const Size&) const = default;
};

struct Point {
    double x { 0 };
    double y { 0 };
    bool operator==(const Point&) const = default;
};

} // namespace platform
