#pragma once

#include <string_view>

namespace platform {

// Whether an XML property list nests its arrays and dictionaries deeper than the reader accepts.
bool xmlNestsTooDeeply(std::string_view text);

} // namespace platform
