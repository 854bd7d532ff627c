#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace protocol {

// Every message is a plain struct that lists its fields once, in a static template:
//
//     struct Foo {
//         static constexpr const char* name = "family.foo";
//         std::string path;
//         std::optional<std::int64_t> size;
//         static void fields(auto& self, auto& visit) { visit("path", self.path); visit("size", self.size); }
//     };
//
// encode() and decode() walk that list. A field of type std::optional may be absent or null;
// every other field is required and must have the right JSON type. Decoding never throws.

template<typename T>
nlohmann::json encode(const T& value);

namespace detail {

template<typename T>
struct IsOptional : std::false_type { };
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type { };
template<typename T>
struct IsVector : std::false_type { };
template<typename T>
struct IsVector<std::vector<T>> : std::true_type { };
template<typename T>
struct IsStringMap : std::false_type { };
template<typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type { };

struct Encoder {
    nlohmann::json& out;
    template<typename T>
    void operator()(const char* key, const T& value)
    {
        if constexpr (IsOptional<T>::value) {
            if (value)
                out[key] = encode(*value);
        } else {
            out[key] = encode(value);
        }
    }
};

template<typename T>
bool decodeValue(const nlohmann::json& json, T& out, std::string& error);

struct Decoder {
    const nlohmann::json& in;
    std::string& error;
    bool ok { true };

    template<typename T>
    void operator()(const char* key, T& value)
    {
        if (!ok)
            return;
        auto found = in.find(key);
        if constexpr (IsOptional<T>::value) {
            if (found == in.end() || found->is_null()) {
                value.reset();
                return;
            }
            typename T::value_type inner {};
            if (!decodeValue(*found, inner, error)) {
                error = std::string(key) + ": " + error;
                ok = false;
                return;
            }
            value = std::move(inner);
        } else {
            if (found == in.end()) {
                error = std::string("missing field ") + key;
                ok = false;
                return;
            }
            if (!decodeValue(*found, value, error)) {
                error = std::string(key) + ": " + error;
                ok = false;
            }
        }
    }
};

template<typename T>
bool decodeValue(const nlohmann::json& json, T& out, std::string& error)
{
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        out = json;
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean())
            return error = "expected a boolean", false;
        out = json.get<bool>();
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (json.is_number_unsigned()) {
            auto number = json.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return error = "integer out of range", false;
            out = static_cast<T>(number);
            return true;
        }
        if (json.is_number_integer()) {
            auto number = json.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (number < 0)
                    return error = "integer out of range", false;
                if (static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return error = "integer out of range", false;
            } else {
                if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())
                    || number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return error = "integer out of range", false;
            }
            out = static_cast<T>(number);
            return true;
        }
        return error = "expected an integer", false;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number())
            return error = "expected a number", false;
        out = json.get<T>();
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string())
            return error = "expected a string", false;
        out = json.get<std::string>();
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array())
            return error = "expected an array", false;
        out.clear();
        for (const auto& element : json) {
            typename T::value_type decoded {};
            if (!decodeValue(element, decoded, error))
                return false;
            out.push_back(std::move(decoded));
        }
        return true;
    } else if constexpr (IsStringMap<T>::value) {
        if (!json.is_object())
            return error = "expected an object", false;
        out.clear();
        for (const auto& [key, element] : json.items()) {
            typename T::mapped_type decoded {};
            if (!decodeValue(element, decoded, error))
                return false;
            out.emplace(key, std::move(decoded));
        }
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw {};
        if (!decodeValue(json, raw, error))
            return false;
        out = static_cast<T>(raw);
        return true;
    } else {
        if (!json.is_object())
            return error = "expected an object", false;
        Decoder decoder { json, error };
        T::fields(out, decoder);
        return decoder.ok;
    }
}

} // namespace detail

template<typename T>
nlohmann::json encode(const T& value)
{
    if constexpr (std::is_same_v<T, nlohmann::json> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? encode(*value) : nlohmann::json(nullptr);
    } else if constexpr (detail::IsVector<T>::value) {
        auto array = nlohmann::json::array();
        for (const auto& element : value)
            array.push_back(encode(element));
        return array;
    } else if constexpr (detail::IsStringMap<T>::value) {
        auto object = nlohmann::json::object();
        for (const auto& [key, element] : value)
            object[key] = encode(element);
        return object;
    } else {
        auto object = nlohmann::json::object();
        detail::Encoder encoder { object };
        T::fields(value, encoder);
        return object;
    }
}

// Decodes `json` as T; nullopt (with the reason in `error`) when a field is missing, has the
// wrong type or is out of range.
template<typename T>
std::optional<T> decode(const nlohmann::json& json, std::string* error = nullptr)
{
    T value {};
    std::string reason;
    if (!detail::decodeValue(json, value, reason)) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return value;
}

// The body of a reply that carries nothing but "done".
struct Ack {
    static void fields(auto&, auto&) { }
};

} // namespace protocol
