/*
 * Keeps one table of named value conversions for the process, created on first use with boolean
 * negation already in it.
 */
#include "platform/appkit/ValueTransformer.h"

#include <map>

namespace platform {

namespace {

std::map<std::string, ValueTransformer, std::less<>>& transformers()
{
    static std::map<std::string, ValueTransformer, std::less<>> table = [] {
        std::map<std::string, ValueTransformer, std::less<>> builtIn;
        auto negate = [](const std::optional<PlistValue>& value) -> std::optional<PlistValue> {
            // A boolean is used as it is and an integer is true unless 0; a missing value or other
            // type counts as false. So 5 becomes false, and no value becomes true.
            auto flag = value ? value->boolean() : std::nullopt;
            if (!flag && value && value->isInteger())
                flag = value->int64().value_or(0) != 0;
            return PlistValue(!flag.value_or(false));
        };
        builtIn[std::string(NegateBooleanTransformerName)] = ValueTransformer { negate, negate };
        return builtIn;
    }();
    return table;
}

} // namespace

void ValueTransformer::setValueTransformer(std::string name, ValueTransformer transformer)
{
    transformers()[std::move(name)] = std::move(transformer);
}

const ValueTransformer* ValueTransformer::valueTransformerForName(std::string_view name)
{
    auto found = transformers().find(name);
    // The pointer survives later registrations, since std::map does not move its entries;
    // registering the same name again changes what it points to.
    return found == transformers().end() ? nullptr : &found->second;
}

} // namespace platform
