#pragma once

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <concepts>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
// every other field is required and must have the right JSON type, and an enumeration must hold
// one of its values. A type with `static Result<T> fromJson(const json&)` and `json toJson()`
// reads and writes itself. Decoding never throws.

template<typename T>
nlohmann::json encode(const T& value);

// A field whose value its sender already holds as JSON text (a view tree written straight as
// text): written into the message as it is, never parsed on the way out. The text must be one
// JSON value. Read back, it is the text of the value received.
struct JsonText {
    std::string text;
    static base::Result<JsonText> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
};
// The same text as encode(value) dumped (invalid UTF-8 replaced), written without building the
// JSON value first: a message may carry a whole view tree, which would be copied.
template<typename T>
std::string encodeText(const T& value);

namespace detail {

template<typename T>
struct IsOptional : std::false_type {
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};
template<typename T>
struct IsVector : std::false_type {
};
template<typename T>
struct IsVector<std::vector<T>> : std::true_type {
};
template<typename T>
struct IsStringMap : std::false_type {
};
template<typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {
};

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

// Every enumeration that travels in a message says which raw values it has with an
// `isKnownValue(E)` overload beside it, found by argument-dependent lookup: a value outside
// them is refused when a message is decoded, never cast into the enumeration.
template<typename E>
concept CheckedEnumeration = std::is_enum_v<E> && requires(E value)
{
    {
        isKnownValue(value)
        } -> std::same_as<bool>;
};

// The field's name goes in front of the reason, so a nested failure reads "outer: inner: why".
template<typename T>
base::Result<T> inField(const char* key, base::Result<T> decoded)
{
    if (!decoded)
        return base::Error::make(std::string(key) + ": " + decoded.error().message);
    return decoded;
}

template<typename T>
base::Result<T> decodeValue(const nlohmann::json& json);
template<typename T>
base::Result<T> decodeFields(const nlohmann::json& json, nlohmann::json* owned);

template<typename T>
base::Result<T> decodeField(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if constexpr (IsOptional<T>::value) {
        if (found == object.end() || found->is_null())
            return T {};
        return T { TRY(inField(key, decodeValue<typename T::value_type>(*found))) };
    } else {
        if (found == object.end())
            return base::Error::make(std::string("missing field ") + key);
        return inField(key, decodeValue<T>(*found));
    }
}

template<typename T>
constexpr bool isJsonField = std::is_same_v<T, nlohmann::json> || std::is_same_v<T, std::optional<nlohmann::json>>;

// Visits the fields of one struct; the first failure is kept and the remaining fields are
// skipped. With `owned` (the same object as `in`, the caller's to spend), a field that is JSON
// itself is moved out rather than copied.
struct Decoder {
    const nlohmann::json& in;
    std::optional<base::Error> failure;
    nlohmann::json* owned { nullptr };

    template<typename T>
    void operator()(const char* key, T& value)
    {
        if (failure)
            return;
        if constexpr (isJsonField<T>) {
            if (owned) {
                auto found = owned->find(key);
                if constexpr (IsOptional<T>::value) {
                    if (found != owned->end() && !found->is_null())
                        value = std::move(*found);
                } else if (found == owned->end()) {
                    failure = base::Error::make(std::string("missing field ") + key);
                } else {
                    value = std::move(*found);
                }
                return;
            }
        }
        auto decoded = decodeField<T>(in, key);
        if (!decoded)
            failure = decoded.releaseError();
        else
            value = decoded.releaseValue();
    }
};

template<typename T>
base::Result<T> decodeInteger(const nlohmann::json& json)
{
    if (json.is_number_unsigned()) {
        auto number = json.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return base::Error::make("integer out of range");
        return static_cast<T>(number);
    }
    if (!json.is_number_integer())
        return base::Error::make("expected an integer");
    auto number = json.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
        if (number < 0 || static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return base::Error::make("integer out of range");
    } else {
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())
            || number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return base::Error::make("integer out of range");
    }
    return static_cast<T>(number);
}

template<typename T>
base::Result<T> decodeValue(const nlohmann::json& json)
{
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return json;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean())
            return base::Error::make("expected a boolean");
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return decodeInteger<T>(json);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number())
            return base::Error::make("expected a number");
        return json.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string())
            return base::Error::make("expected a string");
        return json.get<std::string>();
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array())
            return base::Error::make("expected an array");
        T out;
        out.reserve(json.size());
        for (const auto& element : json)
            out.push_back(TRY(decodeValue<typename T::value_type>(element)));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        if (!json.is_object())
            return base::Error::make("expected an object");
        T out;
        for (const auto& [key, element] : json.items())
            out.emplace(key, TRY(decodeValue<typename T::mapped_type>(element)));
        return out;
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(CheckedEnumeration<T>, "an enumeration in a message needs an isKnownValue overload");
        auto raw = TRY(decodeInteger<std::underlying_type_t<T>>(json));
        auto value = static_cast<T>(raw);
        if (!isKnownValue(value))
            return base::Error::make("unknown value " + std::to_string(raw));
        return value;
    } else if constexpr (requires { { T::fromJson(json) } -> std::same_as<base::Result<T>>; }) {
        // A value with a reader of its own (one that takes more than one JSON type).
        return T::fromJson(json);
    } else {
        return decodeFields<T>(json, nullptr);
    }
}

template<typename T>
base::Result<T> decodeFields(const nlohmann::json& json, nlohmann::json* owned)
{
    if (!json.is_object())
        return base::Error::make("expected an object");
    T out {};
    Decoder decoder { json, std::nullopt, owned };
    T::fields(out, decoder);
    if (decoder.failure)
        return std::move(*decoder.failure);
    return out;
}

// Text of a scalar or a JSON value exactly as nlohmann writes it, on its own or at the end of
// `out`. Integers, booleans and plain strings are written here, the rest by nlohmann's dump.
std::string jsonText(const nlohmann::json& value);
void appendJson(std::string& out, const nlohmann::json& value);
void appendScalar(std::string& out, std::string_view text);
void appendScalar(std::string& out, bool value);
void appendScalar(std::string& out, std::int64_t value);
void appendScalar(std::string& out, std::uint64_t value);
void appendScalar(std::string& out, double value);

template<typename T>
void appendText(std::string& out, const T& value);

// Members are written in the order nlohmann keeps them, by key, straight into the one text.
struct TextEncoder {
    struct Member {
        const char* key;
        void (*write)(std::string& out, const void* value);
        const void* value;
    };
    std::vector<Member> members;
    template<typename T>
    void operator()(const char* key, const T& value)
    {
        if constexpr (IsOptional<T>::value) {
            if (!value)
                return;
        }
        members.push_back({ key, [](std::string& out, const void* field) { appendText(out, *static_cast<const T*>(field)); }, &value });
    }
};

void appendMembers(std::string& out, std::vector<TextEncoder::Member>& members);

template<typename T>
void appendText(std::string& out, const T& value)
{
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        appendJson(out, value);
    } else if constexpr (std::is_same_v<T, JsonText>) {
        out += value.text;
    } else if constexpr (std::is_same_v<T, std::string>) {
        appendScalar(out, std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        appendScalar(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        appendScalar(out, static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        appendScalar(out, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        appendScalar(out, static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        appendText(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            appendText(out, *value);
        else
            out += "null";
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (index > 0)
                out += ',';
            appendText(out, value[index]);
        }
        out += ']';
    } else if constexpr (IsStringMap<T>::value) {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value) {
            if (!first)
                out += ',';
            first = false;
            appendScalar(out, std::string_view(key));
            out += ':';
            appendText(out, element);
        }
        out += '}';
    } else if constexpr (requires { value.toJson(); }) {
        appendJson(out, value.toJson());
    } else {
        TextEncoder encoder;
        T::fields(value, encoder);
        appendMembers(out, encoder.members);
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
    } else if constexpr (requires { value.toJson(); }) {
        return value.toJson();
    } else {
        auto object = nlohmann::json::object();
        detail::Encoder encoder { object };
        T::fields(value, encoder);
        return object;
    }
}

// Decodes `json` as T. Fails, with the reason, when a field is missing, has the wrong type, is
// out of range or names no value of its enumeration.
template<typename T>
base::Result<T> decode(const nlohmann::json& json)
{
    return detail::decodeValue<T>(json);
}
// The same, spending `json`: fields that are JSON themselves (a view tree) are moved out of it.
template<typename T>
base::Result<T> decode(nlohmann::json&& json)
{
    if constexpr (std::is_class_v<T> && requires(T & value, detail::Decoder & visit) { T::fields(value, visit); })
        return detail::decodeFields<T>(json, &json);
    else
        return detail::decodeValue<T>(json);
}

template<typename T>
std::string encodeText(const T& value)
{
    std::string text;
    detail::appendText(text, value);
    return text;
}

// A request whose message declares `static constexpr bool leavesWorkspaceAlone = true` can
// neither start, end, activate nor hide an application, so what a process learned of the
// workspace before it is still true after it. Any other request may change the workspace.
template<typename Message>
constexpr bool leavesWorkspaceAlone = [] {
    if constexpr (requires { Message::leavesWorkspaceAlone; })
        return Message::leavesWorkspaceAlone;
    else
        return false;
}();

// A request (or control command) whose message declares `static constexpr bool changesNothing =
// true` only reads: it moves no state of the system, so the daemon's count of changes (the
// sequence number that the display and `wait-settled` report) stays.
template<typename Message>
constexpr bool changesNothing = [] {
    if constexpr (requires { Message::changesNothing; })
        return Message::changesNothing;
    else
        return false;
}();

// The body of a reply that carries nothing but "done".
struct Ack {
    static void fields(auto&, auto&) { }
};

} // namespace protocol
