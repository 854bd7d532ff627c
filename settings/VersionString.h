#pragma once

#include <string>

namespace vantory {

// The short version, a space and the build number in parentheses: "2.1 (57)". A bundle
// version that is not a decimal number shows as build 0: "2.1 (0)".
std::string versionString();

} // namespace vantory
