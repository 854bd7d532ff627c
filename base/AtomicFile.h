#pragma once

#include "base/Result.h"

#include <string>
#include <string_view>

namespace base {

// Replaces the file at `path` with `bytes` in one step: the bytes go to a temporary beside it
// (`path` + `temporaryInfix` + six letters or digits, private to its user), which is then renamed
// over the target, so a reader sees the old file or the new one, whole, and a writer killed half
// way leaves the target as it was. A file that is replaced keeps its permission bits. The
// temporary is removed again when anything fails.
Result<void> replaceFileAtomically(const std::string& path, std::string_view bytes, std::string_view temporaryInfix = ".tmp-");

} // namespace base
