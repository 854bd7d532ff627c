#pragma once

#include "base/Result.h"

#include <string>

namespace desktop {

// Puts the demo applications into ROOT/Applications: a dozen bundles (identifiers
// "com.example.demo.KEY"), each with an icon drawn from the Papirus icon theme, or a plain
// coloured tile where the theme or its renderer is missing. Bundles of the same names are made
// afresh; everything else under the root stays. Also the Control Strip's bundle, the
// preferences folder and, when `vantoryBundle` names one, a fresh copy of Vantory.app.
base::Result<void> makeDemoRoot(const std::string& root, const std::string& vantoryBundle);

} // namespace desktop
