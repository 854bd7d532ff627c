#pragma once

#include "base/Result.h"

#include <cstddef>
#include <string>

namespace base {

// A secret that names one holder (a launched process, the display's page): `bytes` bytes from
// the kernel's random source, as lower-case hexadecimal. Fails only when the kernel gives none.
Result<std::string> randomToken(std::size_t bytes = 16);

} // namespace base
