#pragma once

#include "base/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

// The preferences domain of the demo's Vantory.
inline constexpr std::string_view vantoryDomain = "com.example.vantory";

// The switcher's shortcut that the demo root records for Vantory, as a person would have in
// its settings window: Shift-Command-Space.
struct DemoShortcut {
    std::uint16_t keyCode;
    std::uint64_t modifierFlags;
    // As `desktop-sim key` takes it, and as the settings window draws it.
    std::string_view combo;
    std::string_view drawn;
};
inline constexpr DemoShortcut demoShortcut { 49, 0x20000 | 0x100000, "cmd+shift+space", "\u21e7\u2318Space" };

// Puts the demo applications into ROOT/Applications: a dozen bundles (identifiers
// "com.example.demo.KEY"), each with an icon drawn from the Papirus icon theme, or a plain
// coloured tile where the theme or its renderer is missing. Bundles of the same names are made
// afresh; everything else under the root stays. Also the Control Strip's bundle, the
// preferences folder with Vantory's recorded shortcut (demoShortcut) and last update check
// where it has none, and, when `vantoryBundle` names one, a fresh copy of Vantory.app.
base::Result<void> makeDemoRoot(const std::string& root, const std::string& vantoryBundle);

} // namespace desktop
