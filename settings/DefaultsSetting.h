#pragma once

#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vantory {

// How a setting's value type is read from and written to the store.
template<typename Value>
struct DefaultsSettingValue;

template<>
struct DefaultsSettingValue<std::int64_t> {
    // A number with an exact integer value (3 or 3.0, not 3.5 nor a Boolean).
    static std::optional<std::int64_t> fromObject(const platform::PlistValue& object) { return object.exactInteger(); }
    static platform::PlistValue toObject(std::int64_t value) { return platform::PlistValue(static_cast<long long>(value)); }
};

template<>
struct DefaultsSettingValue<bool> {
    // A Boolean, a number or a string, read as the store's boolForKey reads them ("NO" and
    // "0" are false); an object of another kind is none.
    static std::optional<bool> fromObject(const platform::PlistValue& object)
    {
        if (object.isBoolean() || object.isNumber() || object.isString())
            return platform::UserDefaults::boolValue(object);
        return std::nullopt;
    }
    static platform::PlistValue toObject(bool value) { return platform::PlistValue(value); }
};

// A preference with a registered default. Creating one registers {key: default} with the
// store's registration domain, so bindings see the default while nothing is stored; get falls
// back to the default itself when the stored object is absent or of another kind.
//
// The store is given as a function rather than held as a reference because the standard
// store may be replaced (tests start each case with a fresh one).
template<typename Value>
class DefaultsSetting {
public:
    using Store = std::function<platform::UserDefaults&()>;

    DefaultsSetting(Value defaultValue, std::string key, Store store = &platform::UserDefaults::standardUserDefaults)
        : m_defaultValue(std::move(defaultValue))
        , m_key(std::move(key))
        , m_store(std::move(store))
    {
        this->store().registerDefaults({ { m_key, DefaultsSettingValue<Value>::toObject(m_defaultValue) } });
    }

    const Value& defaultValue() const { return m_defaultValue; }
    const std::string& key() const { return m_key; }
    platform::UserDefaults& store() const { return m_store(); }

    Value get() const
    {
        if (auto object = store().objectForKey(m_key)) {
            if (auto value = DefaultsSettingValue<Value>::fromObject(*object))
                return *value;
        }
        return m_defaultValue;
    }

    void set(Value value) const { store().setObjectForKey(DefaultsSettingValue<Value>::toObject(value), m_key); }

    // Reads the value, lets `change` alter it, and stores the result.
    template<typename Change>
    void modify(Change&& change) const
    {
        Value value = get();
        std::forward<Change>(change)(value);
        set(std::move(value));
    }

private:
    Value m_defaultValue;
    std::string m_key;
    Store m_store;
};

} // namespace vantory
