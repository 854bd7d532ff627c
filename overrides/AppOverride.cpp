/*
 * Adds the presentation mode to a list entry, with its own observable key and a stricter class
 * check for equality.
 */
#include "overrides/AppOverride.h"

namespace vantory {

std::optional<AppOverride::Kind> AppOverride::kindWithRawValue(std::int64_t rawValue)
{
    // The cast below would accept any number, even one that no case names, so the range is checked
    // first.
    if (rawValue < 0 || rawValue > 7)
        return std::nullopt;
    return static_cast<Kind>(rawValue);
}

std::string AppOverride::localizationKey(Kind kind)
{
    return "APPOVERRIDE_" + std::to_string(rawValue(kind));
}

void AppOverride::setKind(std::int64_t kind)
{
    m_kind = kind;
    didChangeValueForKey("kind");
}

bool AppOverride::isInstanceOfReceiverClass(const AppListItem& other) const
{
    return dynamic_cast<const AppOverride*>(&other) != nullptr;
}

bool AppOverride::isObservableKey(std::string_view key) const
{
    return key == "kind" || AppListItem::isObservableKey(key);
}

} // namespace vantory
