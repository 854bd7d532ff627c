/*
 * Joins the bundle's short version and build number into the one line shown as the version.
 */
#include "settings/VersionString.h"

#include "app/bundle/MainBundle.h"

namespace vantory {

std::string versionString()
{
    // Without a short version the text is " (57)": the space and the build number remain.
    auto shortVersion = MainBundle::infoString("CFBundleShortVersionString").value_or("");
    return shortVersion + " (" + std::to_string(MainBundle::buildNumber()) + ")";
}

} // namespace vantory
