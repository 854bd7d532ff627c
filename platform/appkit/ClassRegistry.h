#pragma once

#include "platform/appkit/Object.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform {

// What a class offers by name: how interface files make it (its name and factory), which
// properties they may set, which outlets they may connect, which action selectors ("showHelp:",
// colons included) it answers, which keys can be observed and which bindings it takes. A
// description names its superclass, whose names it inherits.
class ClassDescription {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;
    using PropertySetter = std::function<Result<void>(Object&, const nlohmann::json&)>;
    using OutletSetter = std::function<Result<void>(Object&, const std::shared_ptr<Object>&)>;
    using ActionMethod = std::function<void(Object&, Object* sender)>;
    using Getter = std::function<std::optional<PlistValue>(const Object&)>;
    using Setter = std::function<Result<void>(Object&, std::optional<PlistValue>)>;
    struct Key {
        Getter get;
        Setter set;
    };
    struct Binding {
        // Shows the observed value in the object.
        std::function<void(Object&, const std::optional<PlistValue>&)> apply;
        // Run once when the binding is made: hooks the object's user changes to pushBoundValue.
        std::function<void(Object&)> install;
    };

    std::string name;
    std::string superclass;
    Factory make;
    // Whether an object is an instance of this class or of a subclass.
    std::function<bool(const Object&)> isInstance;
    std::type_index type = typeid(void);
    std::map<std::string, PropertySetter, std::less<>> properties;
    std::map<std::string, OutletSetter, std::less<>> outlets;
    std::map<std::string, ActionMethod, std::less<>> actions;
    std::map<std::string, Key, std::less<>> keys;
    std::map<std::string, Binding, std::less<>> bindings;
    // For a control: makes the object call `send` (with itself) when the user acts on it.
    std::function<void(Object&, std::function<void(Object&)> send)> setActionHandler;
};

// The process's table of described classes. Classes of the platform are described on first use
// of the registry; the application's classes describe themselves (ClassBuilder) before an
// interface file that names them is loaded. Main thread only.
class ClassRegistry {
public:
    static ClassRegistry& shared();

    // Replaces an earlier description of the same name.
    void add(ClassDescription description);
    bool contains(std::string_view name) const { return m_byName.contains(std::string(name)); }
    const ClassDescription* named(std::string_view name) const;
    // The description of the object's own class, or of its nearest described base class.
    const ClassDescription* describing(const Object& object) const;

    // Lookups along the superclass chain of the object's class; nullptr when nothing answers.
    const ClassDescription::PropertySetter* property(const ClassDescription& start, std::string_view name) const;
    const ClassDescription::OutletSetter* outlet(const Object& object, std::string_view name) const;
    const ClassDescription::ActionMethod* action(const Object& object, std::string_view selector) const;
    const ClassDescription::Key* key(const Object& object, std::string_view name) const;
    const ClassDescription::Binding* binding(const Object& object, std::string_view name) const;
    const std::function<void(Object&, std::function<void(Object&)>)>* actionHandlerSetter(const Object& object) const;
    // Whether `name` is `ancestor` or one of its subclasses.
    bool isKindOf(std::string_view name, std::string_view ancestor) const;

private:
    ClassRegistry();
    template<typename Member, typename Table>
    const Member* find(const ClassDescription* start, const Table ClassDescription::*table, std::string_view name) const;

    std::map<std::string, ClassDescription, std::less<>> m_byName;
    mutable std::map<std::type_index, std::string> m_byType;
};

// Describes class T in typed terms and adds the description with add(). T must derive from
// Object; the factory is make_shared<T> when T is default constructible and not abstract.
template<typename T>
class ClassBuilder {
public:
    ClassBuilder(std::string name, std::string superclass)
    {
        m_description.name = std::move(name);
        m_description.superclass = std::move(superclass);
        m_description.type = typeid(T);
        m_description.isInstance = [](const Object& object) {
            if constexpr (std::is_same_v<T, Object>)
                return true;
            else
                return dynamic_cast<const T*>(&object) != nullptr;
        };
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            m_description.make = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    }

    ClassBuilder& factory(std::function<std::shared_ptr<T>()> make)
    {
        m_description.make = [make = std::move(make)]() -> std::shared_ptr<Object> { return make(); };
        return *this;
    }
    ClassBuilder& abstract()
    {
        m_description.make = nullptr;
        return *this;
    }

    ClassBuilder& property(std::string name, std::function<Result<void>(T&, const nlohmann::json&)> set)
    {
        m_description.properties[std::move(name)] = [set = std::move(set)](Object& object, const nlohmann::json& value) {
            return set(static_cast<T&>(object), value);
        };
        return *this;
    }
    ClassBuilder& stringProperty(std::string name, std::function<void(T&, std::string)> set)
    {
        return property(std::move(name), [set = std::move(set)](T& object, const nlohmann::json& value) -> Result<void> {
            if (!value.is_string())
                return Error::make("expected a string");
            set(object, value.get<std::string>());
            return {};
        });
    }
    ClassBuilder& boolProperty(std::string name, std::function<void(T&, bool)> set)
    {
        return property(std::move(name), [set = std::move(set)](T& object, const nlohmann::json& value) -> Result<void> {
            if (!value.is_boolean())
                return Error::make("expected true or false");
            set(object, value.get<bool>());
            return {};
        });
    }
    ClassBuilder& integerProperty(std::string name, std::function<void(T&, std::int64_t)> set)
    {
        return property(std::move(name), [set = std::move(set)](T& object, const nlohmann::json& value) -> Result<void> {
            if (!value.is_number_integer())
                return Error::make("expected an integer");
            set(object, value.get<std::int64_t>());
            return {};
        });
    }

    // An outlet holding an object of class U (or a subclass); another class is refused.
    template<typename U>
    ClassBuilder& outlet(std::string name, std::function<void(T&, std::shared_ptr<U>)> set)
    {
        m_description.outlets[std::move(name)] = [set = std::move(set)](Object& object, const std::shared_ptr<Object>& value) -> Result<void> {
            auto typed = std::dynamic_pointer_cast<U>(value);
            if (value && !typed)
                return Error::make("the object is of the wrong class for this outlet");
            set(static_cast<T&>(object), std::move(typed));
            return {};
        };
        return *this;
    }

    ClassBuilder& action(std::string selector, void (T::*method)(Object*))
    {
        m_description.actions[std::move(selector)] = [method](Object& object, Object* sender) { (static_cast<T&>(object).*method)(sender); };
        return *this;
    }

    ClassBuilder& key(std::string name, std::function<std::optional<PlistValue>(const T&)> get,
        std::function<Result<void>(T&, std::optional<PlistValue>)> set = nullptr)
    {
        ClassDescription::Key entry;
        entry.get = [get = std::move(get)](const Object& object) { return get(static_cast<const T&>(object)); };
        if (set)
            entry.set = [set = std::move(set)](Object& object, std::optional<PlistValue> value) { return set(static_cast<T&>(object), std::move(value)); };
        m_description.keys[std::move(name)] = std::move(entry);
        return *this;
    }

    ClassBuilder& binding(std::string name, std::function<void(T&, const std::optional<PlistValue>&)> apply,
        std::function<void(T&)> install = nullptr)
    {
        ClassDescription::Binding entry;
        entry.apply = [apply = std::move(apply)](Object& object, const std::optional<PlistValue>& value) { apply(static_cast<T&>(object), value); };
        if (install)
            entry.install = [install = std::move(install)](Object& object) { install(static_cast<T&>(object)); };
        m_description.bindings[std::move(name)] = std::move(entry);
        return *this;
    }

    // How a control of this class calls back when the user acts on it.
    ClassBuilder& sendsActions(std::function<void(T&, std::function<void(Object&)>)> setHandler)
    {
        m_description.setActionHandler = [setHandler = std::move(setHandler)](Object& object, std::function<void(Object&)> send) {
            setHandler(static_cast<T&>(object), std::move(send));
        };
        return *this;
    }

    void add() { addTo(ClassRegistry::shared()); }
    void addTo(ClassRegistry& registry) { registry.add(std::move(m_description)); }

private:
    ClassDescription m_description;
};

} // namespace platform
