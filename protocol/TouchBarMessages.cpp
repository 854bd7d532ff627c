#include "protocol/TouchBarMessages.h"

namespace protocol {

bool isValidAppOverrides(const nlohmann::json& overrides, std::string* error)
{
    if (!overrides.is_object()) {
        if (error)
            *error = "overrides are not an object";
        return false;
    }
    for (const auto& [key, value] : overrides.items()) {
        if (!value.is_number()) {
            if (error)
                *error = "override for " + key + " is not a number";
            return false;
        }
    }
    return true;
}

} // namespace protocol
