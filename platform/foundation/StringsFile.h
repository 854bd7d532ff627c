#pragma once

#include "platform/foundation/Forward.h"

#include <map>
#include <string>
#include <string_view>

namespace platform {

using StringsTable = std::map<std::string, std::string>;

// A string table in the `.strings` format: entries `"KEY" = "value";` (or `"KEY";`, whose
// value is the key), with `/* */` and `//` comments and the escapes \n \t \r \" \\ \UXXXX
// \uXXXX and octal \NNN. Keys and values may also be written unquoted when they are made of
// letters, digits and `_ $ + / : . -`. The bytes are UTF-8, or UTF-16 (little or big endian)
// introduced by a byte-order mark. A later entry with the same key replaces an earlier one.
class StringsFile {
public:
    // Never throws; a damaged table gives an Error that names the line.
    static Result<StringsTable> parse(std::string_view bytes);
    static Result<StringsTable> readFile(const std::string& path);

    // The bytes as UTF-8: the BOM is dropped, UTF-16 is converted, invalid UTF-8 is an error.
    static Result<std::string> decodeText(std::string_view bytes);
};

} // namespace platform
