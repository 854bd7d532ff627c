/*
 * Flattens a graph of Coding objects into a keyed archive held as a property list. Encoding an
 * object reserves its slot in m_objects, pushes that index on m_encodingStack and calls the
 * object's encodeWithCoder, whose field writers call back in and fill the slot on top of the
 * stack; with an empty stack they fill m_top. Strings, classes and objects go through tables that
 * map them to the index already written. After the first error the field writers do nothing, and
 * the final result is that error.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"

#include <algorithm>

namespace platform {

// Slot 0 is filled at once, so that Uid 0 can stand for a missing value and real entries start at
// 1.
KeyedArchiver::KeyedArchiver(bool requiringSecureCoding)
    : m_requiresSecureCoding(requiringSecureCoding)
    , m_objects { PlistValue(std::string(keyedarchive::nullObject)) }
{
}

Result<Data> KeyedArchiver::archivedDataWithRootObject(const Coding& object, bool requiringSecureCoding)
{
    KeyedArchiver archiver(requiringSecureCoding);
    archiver.encodeObjectForKey(&object, std::string(keyedarchive::rootKey));
    return archiver.encodedData();
}

// The reference holds until m_objects grows, so callers add entries first and ask for the fields
// afterwards. The stack keeps indexes for the same reason: a pointer into the vector would dangle
// when it reallocates.
PlistDictionary& KeyedArchiver::currentFields()
{
    if (m_encodingStack.empty())
        return m_top;
    return *m_objects[m_encodingStack.back()].dictionary();
}

void KeyedArchiver::encodeInt64ForKey(std::int64_t value, const std::string& key)
{
    if (m_error)
        return;
    currentFields()[keyedarchive::escapedKey(key)] = PlistValue(static_cast<long long>(value));
}

void KeyedArchiver::encodeUInt64ForKey(std::uint64_t value, const std::string& key)
{
    if (m_error)
        return;
    currentFields()[keyedarchive::escapedKey(key)] = PlistValue(static_cast<unsigned long long>(value));
}

void KeyedArchiver::encodeStringForKey(const std::optional<std::string>& value, const std::string& key)
{
    if (m_error)
        return;
    // The reference is taken first: adding an entry to m_objects may move the current fields.
    Uid reference = value ? referenceToString(*value) : Uid { 0 };
    currentFields()[keyedarchive::escapedKey(key)] = PlistValue(reference);
}

void KeyedArchiver::encodeObjectForKey(const Coding* object, const std::string& key)
{
    if (m_error)
        return;
    Uid reference = object ? referenceToObject(*object) : Uid { 0 };
    // Writing the nested object may have failed; its reference is then meaningless and is not
    // stored.
    if (m_error)
        return;
    currentFields()[keyedarchive::escapedKey(key)] = PlistValue(reference);
}

// In a new archiver the first string lands at index 1, and an equal one later gets Uid 1 without a
// new entry.
Uid KeyedArchiver::referenceToString(const std::string& value)
{
    if (auto found = m_stringReferences.find(value); found != m_stringReferences.end())
        return Uid { found->second };
    std::uint64_t index = m_objects.size();
    m_objects.emplace_back(value);
    m_stringReferences.emplace(value, index);
    return Uid { index };
}

Uid KeyedArchiver::referenceToClass(const std::string& className)
{
    if (auto found = m_classReferences.find(className); found != m_classReferences.end())
        return Uid { found->second };
    std::uint64_t index = m_objects.size();
    PlistDictionary classEntry;
    classEntry[std::string(keyedarchive::classNameKey)] = PlistValue(className);
    classEntry[std::string(keyedarchive::classesKey)] = PlistValue(PlistArray { PlistValue(className), PlistValue("NSObject") });
    m_objects.emplace_back(std::move(classEntry));
    m_classReferences.emplace(className, index);
    return Uid { index };
}

// Identity is the address, so an object has to stay alive and in place while the archiver is in
// use; another object made later at the same address would be taken for the first one.
Uid KeyedArchiver::referenceToObject(const Coding& object)
{
    if (auto found = m_objectReferences.find(&object); found != m_objectReferences.end()) {
        // An object that refers back to one still being written would make a cyclic archive,
        // which no unarchiver of ours reads back.
        if (std::find(m_encodingStack.begin(), m_encodingStack.end(), found->second) != m_encodingStack.end())
            failWithError(Error::make("keyed archive: the object graph has a cycle through " + object.classNameForKeyedArchiver()));
        return Uid { found->second };
    }
    if (m_requiresSecureCoding && !object.classSupportsSecureCoding()) {
        failWithError(Error::make("keyed archive: class " + object.classNameForKeyedArchiver() + " does not support secure coding"));
        return Uid { 0 };
    }

    // Like the platform's archiver: the object's slot comes first, then whatever its fields
    // add, and its class dictionary after them.
    std::uint64_t index = m_objects.size();
    m_objects.emplace_back(PlistDictionary {});
    // Recorded before the fields are written, so that a reference back to this object is found
    // above and seen on the stack; otherwise a cycle would recurse without end.
    m_objectReferences.emplace(&object, index);
    m_encodingStack.push_back(index);
    object.encodeWithCoder(*this);
    m_encodingStack.pop_back();

    // For a first object with one string field, the object takes slot 1, the string 2 and the
    // class 3. The slot is looked up again by index because m_objects may have moved meanwhile.
    Uid classReference = referenceToClass(object.classNameForKeyedArchiver());
    (*m_objects[index].dictionary())[std::string(keyedarchive::classKey)] = PlistValue(classReference);
    return Uid { index };
}

void KeyedArchiver::failWithError(Error error)
{
    if (!m_error)
        m_error = std::move(error);
}

Result<PlistValue> KeyedArchiver::encodedPropertyList() const
{
    if (m_error)
        return *m_error;
    PlistDictionary archive;
    archive[std::string(keyedarchive::archiverKey)] = PlistValue(std::string(keyedarchive::archiverName));
    archive[std::string(keyedarchive::versionKey)] = PlistValue(static_cast<long long>(keyedarchive::version));
    archive[std::string(keyedarchive::topKey)] = PlistValue(m_top);
    archive[std::string(keyedarchive::objectsKey)] = PlistValue(m_objects);
    PlistValue value(std::move(archive));
    return value;
}

Result<Data> KeyedArchiver::encodedData() const
{
    auto archive = encodedPropertyList();
    if (!archive)
        return archive.error();
    return writePropertyList(*archive, PlistFormat::Binary);
}

} // namespace platform
