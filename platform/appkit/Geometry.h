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

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    // NSPointInRect: the minimum edges are inside, the maximum edges are not.
    bool contains(Point point) const
    {
        return point.x >= origin.x && point.y >= origin.y && point.x < origin.x + size.width && point.y < origin.y + size.height;
    }
};

} // namespace platform
