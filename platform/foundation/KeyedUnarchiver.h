#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/Forward.h"
#include "platform/foundation/PropertyList.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform {

// A class that the unarchiver can make. `className()` is the class's own name, under which
// archives refer to it unless KeyedUnarchiver::setClassForClassName maps another name to it.
// `initWithCoder` reads the fields of one archived object and gives nullptr to decline it.
template<typename T>
concept DecodableClass = std::derived_from<T, Coding> && requires(KeyedUnarchiver& coder)
{
    {
        T::className()
        } -> std::convertible_to<std::string_view>;
    {
        T::supportsSecureCoding()
        } -> std::same_as<bool>;
    {
        T::initWithCoder(coder)
        } -> std::convertible_to<std::shared_ptr<T>>;
};

// What the unarchiver needs to know of a class, without its type.
struct ArchivedClass {
    std::type_index type;
    std::string name;
    std::shared_ptr<Coding> (*decode)(KeyedUnarchiver&);
    bool (*supportsSecureCoding)();

    template<DecodableClass T>
    static ArchivedClass of()
    {
        return ArchivedClass {
            typeid(T),
            std::string(T::className()),
            [](KeyedUnarchiver& coder) -> std::shared_ptr<Coding> { return T::initWithCoder(coder); },
            [] { return T::supportsSecureCoding(); },
        };
    }
};

// Reads keyed archives (see KeyedArchiver.h for the format). Decoding is always secure: every
// object is asked for with its expected class, and an archive naming another class, or a
// class that does not support secure coding, fails before any of its fields are read.
//
// Every fault of the input is an error value, never a crash or a hang: references out of
// range or into a cycle, nesting deeper than maximumDepth, class entries that are not
// dictionaries or lack "$classname" / "$classes", fields of the wrong type, integers that do
// not fit. The first error sticks: later decode calls give empty values and the top-level
// call returns that error.
class KeyedUnarchiver {
public:
    static constexpr std::size_t maximumDepth = 256;

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // An error when the bytes are not a property list in the keyed-archive structure.
    static Result<std::unique_ptr<KeyedUnarchiver>> unarchiverForReadingFromData(const Data& data);
    static Result<std::unique_ptr<KeyedUnarchiver>> unarchiverForReadingFromPropertyList(PlistValue archive);

    // The archive's root object, of class T; an error when the archive is malformed, its root
    // is of another class or missing, or the root object declined to decode.
    template<DecodableClass T>
    static Result<std::shared_ptr<T>> unarchivedObjectOfClass(const Data& data)
    {
        auto unarchiver = unarchiverForReadingFromData(data);
        if (!unarchiver)
            return unarchiver.error();
        return (*unarchiver)->template decodeTopLevelObjectOfClassForKey<T>("root");
    }
    template<DecodableClass T>
    static Result<std::shared_ptr<T>> unarchivedObjectOfClass(PlistValue archive)
    {
        auto unarchiver = unarchiverForReadingFromPropertyList(std::move(archive));
        if (!unarchiver)
            return unarchiver.error();
        return (*unarchiver)->template decodeTopLevelObjectOfClassForKey<T>("root");
    }

    // Makes archived objects named `archivedName` decode as T (for all unarchivers of the
    // process), so that a class can read archives written by a class of another name.
    template<DecodableClass T>
    static void setClassForClassName(const std::string& archivedName)
    {
        registerClass(archivedName, ArchivedClass::of<T>());
    }
    // Undoes setClassForClassName.
    static void removeClassForClassName(const std::string& archivedName);

    // Field readers, used from initWithCoder (and at the top level for "root"). An absent key
    // reads as 0, nothing or nullptr; a present value of the wrong kind is an error.
    std::int64_t decodeInt64ForKey(const std::string& key);
    std::uint64_t decodeUInt64ForKey(const std::string& key);
    std::optional<std::string> decodeStringForKey(const std::string& key);
    template<DecodableClass T>
    std::shared_ptr<T> decodeObjectOfClassForKey(const std::string& key)
    {
        // The class was checked against T before the object was made.
        return std::static_pointer_cast<T>(decodeObjectForKey(key, ArchivedClass::of<T>()));
    }
    template<DecodableClass T>
    Result<std::shared_ptr<T>> decodeTopLevelObjectOfClassForKey(const std::string& key)
    {
        auto object = decodeObjectOfClassForKey<T>(key);
        if (m_error)
            return *m_error;
        if (!object)
            return Error::make("keyed archive: no object of class " + std::string(T::className()) + " for \"" + key + "\"");
        return object;
    }

    // Makes decoding fail with `error`; the first error is kept.
    void failWithError(Error error);
    const std::optional<Error>& error() const { return m_error; }

private:
    explicit KeyedUnarchiver(PlistValue archive);
    static void registerClass(const std::string& archivedName, ArchivedClass archivedClass);
    static std::optional<ArchivedClass> registeredClass(const std::string& archivedName);

    const PlistDictionary& currentFields() const;
    const PlistValue* fieldForKey(const std::string& key) const;
    // An integer field read with `read` (PlistValue::int64 or uint64); 0 and an error when it is
    // no integer or does not fit (`misfit` says how).
    template<typename Integer>
    Integer decodeIntegerForKey(const std::string& key, std::optional<Integer> (PlistValue::*read)() const, const char* misfit);
    // The entry of "$objects" that a field refers to; nullptr for "$null" (and on error).
    const PlistValue* referencedObject(const PlistValue& field, const std::string& key);
    std::optional<std::vector<std::string>> classNamesOf(const PlistDictionary& object);
    std::shared_ptr<Coding> decodeObjectForKey(const std::string& key, const ArchivedClass& expected);
    void fail(const std::string& message);

    PlistValue m_archive;
    const PlistDictionary* m_top { nullptr };
    const PlistArray* m_objects { nullptr };
    // Indices of the objects being decoded, innermost last; empty at the top level.
    std::vector<std::uint64_t> m_decodingStack;
    std::map<std::uint64_t, std::shared_ptr<Coding>> m_decoded;
    std::optional<Error> m_error;
};

} // namespace platform
