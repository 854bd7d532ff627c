#pragma once

#include "platform/foundation/PropertyList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// NSKeyedUnarchiveFromDataTransformerName: keyed-archive data one way, the archived object's
// own form the other (see the shortcut package, which registers it).
inline constexpr std::string_view KeyedUnarchiveFromDataTransformerName = "NSKeyedUnarchiveFromData";
// NSNegateBooleanTransformerName.
inline constexpr std::string_view NegateBooleanTransformerName = "NSNegateBoolean";

// A named two-way conversion between an observed value and what a bound property shows.
struct ValueTransformer {
    using Function = std::function<std::optional<PlistValue>(const std::optional<PlistValue>&)>;
    // Observed value to shown value.
    Function transformedValue;
    // Shown value back to the observed one; none for a transformer that only reads.
    Function reverseTransformedValue;

    // Main thread only. Registering a name again replaces the transformer.
    static void setValueTransformer(std::string name, ValueTransformer transformer);
    static const ValueTransformer* valueTransformerForName(std::string_view name);
};

} // namespace platform
