/*
 * Turns a keyed archive, a property list whose objects refer to one another by index, into live
 * objects. The factories check the outer structure before they construct an unarchiver, and the
 * decoding code then relies on those checks. Each field read looks in the object on top of the
 * decoding stack, or in "$top" when the stack is empty. Reading an object pushes its index, runs
 * its class's decoder, which reads its own fields through the same unarchiver, and pops again. The
 * first error stays in the unarchiver and makes later reads return empty values. The table of
 * class names is shared by the whole process and has its own mutex.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

namespace platform {

namespace {

struct ClassTable {
    std::mutex mutex;
    std::map<std::string, ArchivedClass> classes;
};

ClassTable& classTable()
{
    // Built on first use, so a registration made during static initialisation finds the table
    // ready.
    static ClassTable table;
    return table;
}

std::string key(std::string_view name)
{
    return std::string(name);
}

// A property list holds references of up to eight bytes; the platform's archives refer to their
// objects in four at most, so a wider one marks a list that is no archive.
constexpr std::uint64_t largestReference = std::numeric_limits<std::uint32_t>::max();

// Walks arrays and dictionary values recursively and stops at the first hit. A reference to
// 4294967295 passes, one to 4294967296 does not; a value that is neither a reference nor a
// container counts as harmless here.
bool holdsWideReference(const PlistValue& value)
{
    if (auto uid = value.uid())
        return uid->value > largestReference;
    if (auto array = value.array())
        return std::any_of(array->begin(), array->end(), holdsWideReference);
    if (auto dictionary = value.dictionary())
        return std::any_of(dictionary->begin(), dictionary->end(), [](const auto& entry) { return holdsWideReference(entry.second); });
    return false;
}

} // namespace

void KeyedUnarchiver::registerClass(const std::string& archivedName, ArchivedClass archivedClass)
{
    auto& table = classTable();
    std::lock_guard lock(table.mutex);
    // A later registration under the same name replaces the earlier one.
    table.classes.insert_or_assign(archivedName, std::move(archivedClass));
}

void KeyedUnarchiver::removeClassForClassName(const std::string& archivedName)
{
    auto& table = classTable();
    std::lock_guard lock(table.mutex);
    table.classes.erase(archivedName);
}

// Gives a copy, so the mutex is free again before the caller runs the class's decoder, which may
// decode further objects and come back here.
std::optional<ArchivedClass> KeyedUnarchiver::registeredClass(const std::string& archivedName)
{
    auto& table = classTable();
    std::lock_guard lock(table.mutex);
    if (auto found = table.classes.find(archivedName); found != table.classes.end())
        return found->second;
    return std::nullopt;
}

// Expects an archive that unarchiverForReadingFromPropertyList has accepted: neither lookup is
// checked here. Both pointers lead into m_archive, so that member must not be changed or replaced
// afterwards.
KeyedUnarchiver::KeyedUnarchiver(PlistValue archive)
    : m_archive(std::move(archive))
{
    m_top = m_archive.find(key(keyedarchive::topKey))->dictionary();
    m_objects = m_archive.find(key(keyedarchive::objectsKey))->array();
}

Result<std::unique_ptr<KeyedUnarchiver>> KeyedUnarchiver::unarchiverForReadingFromData(const Data& data)
{
    auto archive = readPropertyList(data);
    if (!archive)
        return Error::make("keyed archive: not a property list (" + archive.error().message + ")");
    return unarchiverForReadingFromPropertyList(std::move(*archive));
}

Result<std::unique_ptr<KeyedUnarchiver>> KeyedUnarchiver::unarchiverForReadingFromPropertyList(PlistValue archive)
{
    if (!archive.isDictionary())
        return Error::make("keyed archive: the property list is not a dictionary");
    const PlistValue* archiver = archive.find(key(keyedarchive::archiverKey));
    if (!archiver || !archiver->string() || *archiver->string() != keyedarchive::archiverName)
        return Error::make("keyed archive: \"$archiver\" is not \"NSKeyedArchiver\"");
    const PlistValue* version = archive.find(key(keyedarchive::versionKey));
    // int64() gives an optional, and an empty one equals no number, so a version that is not an
    // integer is refused here too.
    if (!version || version->int64() != keyedarchive::version)
        return Error::make("keyed archive: unsupported \"$version\"");
    const PlistValue* top = archive.find(key(keyedarchive::topKey));
    if (!top || !top->isDictionary())
        return Error::make("keyed archive: \"$top\" is missing or not a dictionary");
    const PlistValue* objects = archive.find(key(keyedarchive::objectsKey));
    // The test for an empty array has to come before front() below.
    if (!objects || !objects->isArray() || objects->array()->empty())
        return Error::make("keyed archive: \"$objects\" is missing or empty");
    const PlistValue& first = objects->array()->front();
    if (!first.string() || *first.string() != keyedarchive::nullObject)
        return Error::make("keyed archive: \"$objects\" does not begin with \"$null\"");
    if (holdsWideReference(archive))
        return Error::make("keyed archive: holds a reference wider than four bytes");
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(std::move(archive)));
}

void KeyedUnarchiver::failWithError(Error error)
{
    if (!m_error)
        m_error = std::move(error);
}

void KeyedUnarchiver::fail(const std::string& message)
{
    failWithError(Error::make("keyed archive: " + message));
}

// The dictionary can be dereferenced unchecked because decodeObjectForKey pushes an index only
// after it has seen that the entry is a dictionary.
const PlistDictionary& KeyedUnarchiver::currentFields() const
{
    if (m_decodingStack.empty())
        return *m_top;
    return *(*m_objects)[m_decodingStack.back()].dictionary();
}

const PlistValue* KeyedUnarchiver::fieldForKey(const std::string& fieldKey) const
{
    const auto& fields = currentFields();
    auto found = fields.find(keyedarchive::escapedKey(fieldKey));
    return found == fields.end() ? nullptr : &found->second;
}

// The member pointer picks the signed or unsigned reading. A result of 0 may be a stored zero, an
// absent key or a failure; only error() tells the last apart.
template<typename Integer>
Integer KeyedUnarchiver::decodeIntegerForKey(const std::string& fieldKey, std::optional<Integer> (PlistValue::*read)() const, const char* misfit)
{
    const PlistValue* field = m_error ? nullptr : fieldForKey(fieldKey);
    if (!field)
        return 0;
    // Tested apart from the read below, so that an empty result there can be reported with
    // `misfit` as a matter of range, not of type.
    if (!field->isInteger()) {
        fail("\"" + fieldKey + "\" is not an integer");
        return 0;
    }
    auto value = (field->*read)();
    if (!value) {
        fail("\"" + fieldKey + "\" " + misfit);
        return 0;
    }
    return *value;
}

std::int64_t KeyedUnarchiver::decodeInt64ForKey(const std::string& fieldKey)
{
    return decodeIntegerForKey(fieldKey, &PlistValue::int64, "does not fit a signed 64-bit integer");
}

std::uint64_t KeyedUnarchiver::decodeUInt64ForKey(const std::string& fieldKey)
{
    return decodeIntegerForKey(fieldKey, &PlistValue::uint64, "is negative");
}

// With five entries in "$objects", references 1 to 4 give an entry, 0 gives nullptr without an
// error, and 5 fails. A caller that must tell null from failure has to look at m_error.
const PlistValue* KeyedUnarchiver::referencedObject(const PlistValue& field, const std::string& fieldKey)
{
    auto reference = field.uid();
    if (!reference) {
        fail("\"" + fieldKey + "\" is not an object reference");
        return nullptr;
    }
    if (reference->value >= m_objects->size()) {
        fail("\"" + fieldKey + "\" refers past the end of \"$objects\"");
        return nullptr;
    }
    if (reference->value == 0)
        return nullptr;
    return &(*m_objects)[reference->value];
}

std::optional<std::vector<std::string>> KeyedUnarchiver::classNamesOf(const PlistDictionary& object)
{
    auto classField = object.find(key(keyedarchive::classKey));
    if (classField == object.end()) {
        fail("an object has no \"$class\"");
        return std::nullopt;
    }
    const PlistValue* classEntry = referencedObject(classField->second, "$class");
    // A reference to "$null" sets no error and passes this test; classEntry is then nullptr and
    // the check of the two names below reports it.
    if (m_error)
        return std::nullopt;
    const PlistValue* classNameValue = classEntry ? classEntry->find(key(keyedarchive::classNameKey)) : nullptr;
    const PlistValue* classesValue = classEntry ? classEntry->find(key(keyedarchive::classesKey)) : nullptr;
    const std::string* className = classNameValue ? classNameValue->string() : nullptr;
    const PlistArray* classes = classesValue ? classesValue->array() : nullptr;
    if (!className || !classes) {
        fail("a \"$class\" entry is not a dictionary with \"$classname\" and \"$classes\"");
        return std::nullopt;
    }
    // The class's own name first, then its ancestors, the way the platform looks for a class
    // that it knows; the set keeps a long "$classes" list from costing the square of its length.
    std::vector<std::string> names;
    // The views point at strings inside the archive, not at those in `names`, so they stay valid
    // while that vector grows. For "$classname" B and "$classes" B, A, the result is B, A.
    std::set<std::string_view> seen;
    names.reserve(classes->size() + 1);
    names.push_back(*className);
    seen.insert(*className);
    for (const PlistValue& name : *classes) {
        if (!name.string()) {
            fail("\"$classes\" holds something other than a class name");
            return std::nullopt;
        }
        if (seen.insert(*name.string()).second)
            names.push_back(*name.string());
    }
    return names;
}

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(const std::string& fieldKey)
{
    const PlistValue* field = m_error ? nullptr : fieldForKey(fieldKey);
    if (!field)
        return std::nullopt;
    const PlistValue* object = referencedObject(*field, fieldKey);
    if (!object)
        return std::nullopt;
    if (const std::string* string = object->string())
        return *string;
    // Mutable strings are archived as objects of their own class that keep the text under
    // "NS.string".
    if (const PlistDictionary* dictionary = object->dictionary()) {
        auto names = classNamesOf(*dictionary);
        if (!names)
            return std::nullopt;
        // The ancestors count as well: an object whose "$classes" are NSMutableString, NSString,
        // NSObject is accepted. The text must be stored in place; a reference to a string is not
        // followed.
        const PlistValue* text = object->find("NS.string");
        if (std::find(names->begin(), names->end(), "NSString") != names->end() && text && text->string())
            return *text->string();
    }
    fail("\"" + fieldKey + "\" is not a string");
    return std::nullopt;
}

// Resolves the reference, rules out cycles and excess depth, picks the class, and only then
// decodes or reuses the object. nullptr without an error means an absent key, a null reference or
// an object that its class declined.
std::shared_ptr<Coding> KeyedUnarchiver::decodeObjectForKey(const std::string& fieldKey, const ArchivedClass& expected)
{
    const PlistValue* field = m_error ? nullptr : fieldForKey(fieldKey);
    if (!field)
        return nullptr;
    const PlistValue* object = referencedObject(*field, fieldKey);
    if (!object)
        return nullptr;
    const PlistDictionary* fields = object->dictionary();
    if (!fields) {
        fail("\"" + fieldKey + "\" does not refer to an object of class " + expected.name);
        return nullptr;
    }
    std::uint64_t index = field->uid()->value;
    // An object still being decoded is not yet in m_decoded, so this test is what ends a cycle.
    // With 1 and 3 on the stack, a field of object 3 that refers to 1 fails here.
    if (std::find(m_decodingStack.begin(), m_decodingStack.end(), index) != m_decodingStack.end()) {
        fail("the object graph has a cycle through \"" + fieldKey + "\"");
        return nullptr;
    }
    // With 256 objects already in progress, the next one is refused, which bounds the recursion
    // through the decoders.
    if (m_decodingStack.size() >= maximumDepth) {
        fail("objects are nested too deeply");
        return nullptr;
    }

    auto names = classNamesOf(*fields);
    if (!names)
        return nullptr;
    // The nearest name that is known wins, and for one name a registration goes before the
    // expected class. With names Child, Base and nothing registered, a request for Base settles on
    // Base.
    std::optional<ArchivedClass> found;
    for (const std::string& name : *names) {
        found = registeredClass(name);
        if (!found && name == expected.name)
            found = expected;
        if (found)
            break;
    }
    if (!found) {
        fail("unknown class " + names->front());
        return nullptr;
    }
    // The types must be equal: a registered class that merely derives from the expected one is
    // refused.
    if (found->type != expected.type) {
        fail("\"" + fieldKey + "\" holds an object of class " + names->front() + ", not " + expected.name);
        return nullptr;
    }
    if (!found->supportsSecureCoding()) {
        fail("class " + found->name + " does not support secure coding");
        return nullptr;
    }

    // An object referred to twice is made once; this also keeps a graph that shares objects
    // from being decoded once per path through it.
    if (auto decoded = m_decoded.find(index); decoded != m_decoded.end())
        return decoded->second;
    // From here until the pop, field reads made by the decoder look in this object's dictionary;
    // afterwards they look in the parent's again.
    m_decodingStack.push_back(index);
    std::shared_ptr<Coding> result = found->decode(*this);
    m_decodingStack.pop_back();
    // Whatever the decoder returned is dropped if any read inside it failed, and nothing is stored
    // for this index.
    if (m_error)
        return nullptr;
    // A declined object is stored as nullptr, so later references to it do not run the decoder
    // again.
    m_decoded.emplace(index, result);
    return result;
}

} // namespace platform
