/*
 * Gives typed views of the value held in a property list variant, with nullopt when the stored
 * alternative does not fit the request. Integers cross between signed and unsigned storage when in
 * range, exactInteger adds whole reals, and number widens further to every real and to booleans.
 */
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <limits>

namespace platform {

namespace {
constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::optional<bool> PlistValue::boolean() const
{
    if (auto value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<Date> PlistValue::date() const
{
    if (auto value = std::get_if<Date>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<Uid> PlistValue::uid() const
{
    if (auto value = std::get_if<Uid>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::int64() const
{
    if (auto value = std::get_if<std::int64_t>(&m_value))
        return *value;
    // An unsigned 2^63 - 1 still converts; 2^63 gives nullopt instead of wrapping to a negative
    // number.
    if (auto value = std::get_if<std::uint64_t>(&m_value); value && *value <= int64Max)
        return static_cast<std::int64_t>(*value);
    return std::nullopt;
}

std::optional<std::uint64_t> PlistValue::uint64() const
{
    if (auto value = std::get_if<std::uint64_t>(&m_value))
        return *value;
    // Without the sign test, a stored -1 would come out as 2^64 - 1.
    if (auto value = std::get_if<std::int64_t>(&m_value); value && *value >= 0)
        return static_cast<std::uint64_t>(*value);
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::exactInteger() const
{
    if (auto integer = int64())
        return integer;
    if (auto real = std::get_if<double>(&m_value)) {
        // 2^63 itself is exactly representable but does not fit, hence the strict upper bound.
        constexpr double limit = 9223372036854775808.0;
        // 3.0 gives 3, while 3.5 and NaN give nullopt. The range is tested before the cast because
        // converting a double that does not fit is undefined behaviour.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -limit && *real < limit)
            return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::optional<double> PlistValue::number() const
{
    if (auto value = std::get_if<std::int64_t>(&m_value))
        return static_cast<double>(*value);
    // Large integers are rounded to the nearest double: 2^53 + 1 comes back as 2^53.
    if (auto value = std::get_if<std::uint64_t>(&m_value))
        return static_cast<double>(*value);
    if (auto value = std::get_if<double>(&m_value))
        return *value;
    if (auto value = std::get_if<bool>(&m_value))
        return *value ? 1.0 : 0.0;
    return std::nullopt;
}

const PlistValue* PlistValue::find(const std::string& key) const
{
    auto dictionary = this->dictionary();
    // Callers get null both here and for an absent key, so null alone does not tell the two apart.
    if (!dictionary)
        return nullptr;
    auto entry = dictionary->find(key);
    return entry == dictionary->end() ? nullptr : &entry->second;
}

} // namespace platform
