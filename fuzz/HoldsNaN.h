#pragma once

#include "platform/foundation/PropertyList.h"

#include <cmath>

// NaN is the one value not equal to itself, so equality cannot tell whether it survived a round
// trip; the fuzz targets check it apart.
inline bool holdsNaN(const platform::PlistValue& value)
{
    if (value.isReal())
        return std::isnan(*value.number());
    if (auto array = value.array()) {
        for (const auto& item : *array) {
            if (holdsNaN(item))
                return true;
        }
    }
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, item] : *dictionary) {
            if (holdsNaN(item))
                return true;
        }
    }
    return false;
}
