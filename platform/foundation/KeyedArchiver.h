#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Forward.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Writes an object graph as a keyed archive, the property list that the platform's own
// archiver produces and reads:
//
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID(1) },
//     "$objects": [ "$null", { ...fields, "$class": UID(c) }, "a string", ...,
//                   { "$classname": "Name", "$classes": ["Name", "NSObject"] } ] }
//
// An object is a dictionary of its keyed fields plus "$class", a reference to its class
// dictionary. Integers are stored inline in the field; strings and nested objects are entries
// of "$objects" that the field refers to by UID, and a missing object is UID(0), "$null".
// Field keys that begin with "$" are written with one more "$" so they never collide with the
// archive's own keys. The same object (by address) or an equal string is written once.
class KeyedArchiver {
public:
    explicit KeyedArchiver(bool requiringSecureCoding);

    // The binary property list of an archive whose "root" is `object`.
    static Result<Data> archivedDataWithRootObject(const Coding& object, bool requiringSecureCoding);

    bool requiresSecureCoding() const { return m_requiresSecureCoding; }

    // Field writers, used from Coding::encodeWithCoder.
    void encodeInt64ForKey(std::int64_t value, const std::string& key);
    void encodeUInt64ForKey(std::uint64_t value, const std::string& key);
    void encodeStringForKey(const std::optional<std::string>& value, const std::string& key);
    // A null object is written as a reference to "$null".
    void encodeObjectForKey(const Coding* object, const std::string& key);

    // Makes the archive fail; the first error is kept and later encoding is ignored.
    void failWithError(Error error);
    const std::optional<Error>& error() const { return m_error; }

    // Ends encoding: the archive as a property list, or the first error.
    Result<PlistValue> encodedPropertyList() const;
    Result<Data> encodedData() const;

private:
    Uid referenceToObject(const Coding& object);
    Uid referenceToString(const std::string& value);
    Uid referenceToClass(const std::string& className);
    PlistDictionary& currentFields();

    bool m_requiresSecureCoding;
    std::optional<Error> m_error;
    PlistArray m_objects;
    PlistDictionary m_top;
    // Indexes of the objects whose fields are being written, innermost last; an object found
    // here again would close a cycle.
    std::vector<std::size_t> m_encodingStack;
    std::map<const Coding*, std::uint64_t> m_objectReferences;
    std::map<std::string, std::uint64_t> m_stringReferences;
    std::map<std::string, std::uint64_t> m_classReferences;
};

} // namespace platform
