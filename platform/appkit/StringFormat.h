#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using FormatArgument = std::variant<std::int64_t, std::string>;

// stringWithFormat: for the formats that string tables hold: %@, %d, %i, %u, %ld, %lld, %lu,
// %llu and %%, also with a position ("%1$@"). The format comes from outside (a translator), so a
// placeholder without an argument gives nothing, an argument of the other kind is written as
// it is, and anything else is copied as written; the result is never longer than the format
// plus the arguments.
std::string stringWithFormat(std::string_view format, const std::vector<FormatArgument>& arguments);

} // namespace platform
