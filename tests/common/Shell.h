#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// `text` as one word for /bin/sh, whatever it holds: single-quoted, with each single quote
// written as '\''.
inline std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    return quoted + "'";
}

} // namespace testsupport
