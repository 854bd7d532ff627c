#pragma once

#include "platform/foundation/PropertyList.h"

#include <string>

namespace platform {

// The conversions between our values and libplist's nodes, and libplist's parsers and writers
// behind them. Callers check what libplist cannot be trusted with first (the scanners, the
// UTF-8 of strings).

// `bytes` is parsed in the given format; its string keeps a NUL after the end, which libplist's
// text parser may read.
Result<PlistValue> decodeWithLibplist(const std::string& bytes, PlistFormat format);
Result<Data> encodeWithLibplist(const PlistValue& value, PlistFormat format);

} // namespace platform
