#pragma once

#include <string_view>

namespace platform {

// localizedStandardCompare: the order the Finder sorts names in: letters without regard to
// case, runs of digits by their value ("Editor 2" before "Editor 10"). Negative, zero or
// positive as `a` sorts before, with or after `b`.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace platform
