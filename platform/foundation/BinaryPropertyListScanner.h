#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Looks at the object graph of a binary property list before libplist parses it, and names the
// first fault that libplist would not survive (see the definition), or nothing.
std::optional<std::string> binaryStructureFault(std::string_view bytes);

} // namespace platform
