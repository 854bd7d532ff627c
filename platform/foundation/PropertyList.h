#pragma once

#include "platform/foundation/Forward.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A moment as seconds since 1 January 2001 UTC, the property-list epoch.
struct Date {
    double secondsSinceReferenceDate { 0 };

    static constexpr double referenceDateInUnixTime = 978307200.0;
    static Date fromUnixTime(double seconds) { return Date { seconds - referenceDateInUnixTime }; }
    double unixTime() const { return secondsSinceReferenceDate + referenceDateInUnixTime; }
    auto operator<=>(const Date&) const = default;
};

// A keyed-archive object reference.
struct Uid {
    std::uint64_t value { 0 };
    auto operator<=>(const Uid&) const = default;
};

// One property-list value. Integers keep their signedness and never turn into reals:
// 3 and 3.0 are different values.
class PlistValue {
public:
    // The enumerators share their names with the value types on purpose; scoped, they never
    // stand in for those types.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Type { String,
        Integer,
        UnsignedInteger,
        Real,
        Boolean,
        Date,
        Data,
        Array,
        Dictionary,
        Uid };
#pragma GCC diagnostic pop

    PlistValue()
        : m_value(std::string())
    {
    }
    PlistValue(std::string value)
        : m_value(std::move(value)) { }
    PlistValue(const char* value)
        : m_value(std::string(value)) { }
    PlistValue(std::string_view value)
        : m_value(std::string(value)) { }
    PlistValue(int value)
        : m_value(std::int64_t { value }) { }
    PlistValue(long value)
        : m_value(std::int64_t { value }) { }
    PlistValue(long long value)
        : m_value(std::int64_t { value }) { }
    // An unsigned value that fits a signed integer is stored as one: property-list files keep no
    // signedness for such numbers, so this is also what reading one back gives.
    PlistValue(unsigned value)
        : m_value(std::int64_t { value }) { }
    PlistValue(unsigned long value)
        : m_value(unsignedInteger(value)) { }
    PlistValue(unsigned long long value)
        : m_value(unsignedInteger(value)) { }
    PlistValue(double value)
        : m_value(value) { }
    PlistValue(bool value)
        : m_value(value) { }
    PlistValue(Date value)
        : m_value(value) { }
    PlistValue(Data value)
        : m_value(std::move(value)) { }
    PlistValue(PlistArray value)
        : m_value(std::move(value)) { }
    PlistValue(PlistDictionary value)
        : m_value(std::move(value)) { }
    PlistValue(Uid value)
        : m_value(value) { }

    Type type() const { return static_cast<Type>(m_value.index()); }

    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer || type() == Type::UnsignedInteger; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isUid() const { return type() == Type::Uid; }

    // Typed access; nullptr / nullopt when the value is of another type.
    const std::string* string() const { return std::get_if<std::string>(&m_value); }
    const Data* data() const { return std::get_if<Data>(&m_value); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&m_value); }
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&m_value); }
    PlistArray* array() { return std::get_if<PlistArray>(&m_value); }
    PlistDictionary* dictionary() { return std::get_if<PlistDictionary>(&m_value); }
    std::optional<bool> boolean() const;
    std::optional<Date> date() const;
    std::optional<Uid> uid() const;

    // The integer, when the value is an integer that fits the asked type.
    std::optional<std::int64_t> int64() const;
    std::optional<std::uint64_t> uint64() const;
    // An integer, or a real with an exact integer value that fits (3.0 gives 3, 3.5 nothing).
    std::optional<std::int64_t> exactInteger() const;
    // Any number (integer, real; booleans count as 0 and 1) as a double.
    std::optional<double> number() const;

    // Dictionary lookup; nullptr when this is not a dictionary or the key is absent.
    const PlistValue* find(const std::string& key) const;

    bool operator==(const PlistValue&) const = default;

private:
    using Storage = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Date, Data, PlistArray, PlistDictionary, Uid>;
    static Storage unsignedInteger(std::uint64_t value)
    {
        if (value <= static_cast<std::uint64_t>(INT64_MAX))
            return std::int64_t(value);
        return value;
    }

    Storage m_value;
};

enum class PlistFormat { Xml,
    Binary };

// Reads a property list in either format (detected from the bytes).
Result<PlistValue> readPropertyList(const Data& bytes);
Result<PlistValue> readPropertyList(std::string_view bytes);
Result<Data> writePropertyList(const PlistValue& value, PlistFormat format);

// File helpers. Writing is atomic: a temporary file beside the target, then rename.
Result<PlistValue> readPropertyListFile(const std::string& path);
Result<void> writePropertyListFile(const std::string& path, const PlistValue& value, PlistFormat format = PlistFormat::Binary);

} // namespace platform
