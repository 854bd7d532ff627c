#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace base {

// The bytes of the regular file at `path` (symbolic links followed), at most `limit` of them.
// The file is opened without waiting (a pipe or a device would block) and checked on the
// descriptor, so the file read is the file checked; it is read as it is while being read. The
// errors: "cannot open PATH", "PATH is not a regular file", "PATH: larger than LIMIT bytes".
// `Bytes` is std::string or std::vector<std::uint8_t>.
template<typename Bytes>
Result<Bytes> readRegularFile(const std::string& path, std::size_t limit);

extern template Result<std::string> readRegularFile<std::string>(const std::string&, std::size_t);
extern template Result<std::vector<std::uint8_t>> readRegularFile<std::vector<std::uint8_t>>(const std::string&, std::size_t);

} // namespace base
