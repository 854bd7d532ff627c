#pragma once

#include <string>

namespace platform {

// A colour the system names; the display decides what it looks like.
struct Color {
    std::string name;

    static Color labelColor() { return { "labelColor" }; }
    static Color secondaryLabelColor() { return { "secondaryLabelColor" }; }
    static Color clearColor() { return { "clearColor" }; }
    static Color linkColor() { return { "linkColor" }; }

    // colorWithSystemEffect: the same colour as the system draws it with an effect.
    enum class SystemEffect : long { none = 0,
        pressed = 1,
        deepPressed = 2,
        disabled = 3,
        rollover = 4 };
    Color withSystemEffect(SystemEffect effect) const
    {
        static const char* const names[] = { "", "pressed", "deepPressed", "disabled", "rollover" };
        auto index = static_cast<long>(effect);
        if (index <= 0 || index > 4)
            return *this;
        return { name + "." + names[index] };
    }
    bool operator==(const Color&) const = default;
};

} // namespace platform
