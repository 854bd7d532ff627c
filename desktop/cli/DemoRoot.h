#pragma once

#include "base/Result.h"

#include <string>

namespace desktop {

// Fills an empty folder with a demo system: a dozen applications (their icons taken from the
// icon themes installed on this machine, when there are any), the Control Strip's bundle, and
// a copy of Vantory.app from the build when `vantoryBundle` names one.
base::Result<void> makeDemoRoot(const std::string& root, const std::string& vantoryBundle);

// The applications of the demo root, as (name, bundle identifier).
struct DemoApplication {
    const char* name;
    const char* bundleIdentifier;
    const char* iconNames;
};
const DemoApplication* demoApplications(std::size_t& count);

} // namespace desktop
