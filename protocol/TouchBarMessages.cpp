/*
 * Checks a table entry by entry and reports the first value that isn't a number; an empty object
 * passes, null doesn't.
 */
#include "protocol/TouchBarMessages.h"

namespace protocol {

base::Result<void> checkAppOverrides(const nlohmann::json& overrides)
{
    if (!overrides.is_object())
        return base::Error::make("overrides are not an object");
    for (const auto& [key, value] : overrides.items()) {
        if (!value.is_number())
            return base::Error::make("override for " + key + " is not a number");
    }
    return {};
}

} // namespace protocol
