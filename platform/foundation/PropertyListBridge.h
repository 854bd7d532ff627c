#pragma once

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The conversions between our values and libplist's nodes, and libplist's parsers and writers
// behind them. Callers check what libplist cannot be trusted with first (the scanners, the
// UTF-8 of strings).

// `bytes` is parsed in the given format; its string keeps a NUL after the end, which libplist's
// text parser may read. `references`: the true values of a binary list's references when they
// were made indices (see indexWideReferences).
Result<PlistValue> decodeWithLibplist(const std::string& bytes, PlistFormat format, const std::vector<std::uint64_t>* references = nullptr);
Result<Data> encodeWithLibplist(const PlistValue& value, PlistFormat format);

} // namespace platform
