/*
 * Stores class descriptions by name and answers lookups by walking from an object's description up
 * through the superclass names. describing picks the starting point from the object's runtime type
 * and caches it; the member lookups then take the first match on the way up, so a subclass entry
 * hides an inherited one. Adding a description drops that cache.
 */
#include "platform/appkit/ClassRegistry.h"

#include "platform/appkit/AppKitClasses.h"

namespace platform {

ClassRegistry& ClassRegistry::shared()
{
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::ClassRegistry()
{
    // Passes itself along because shared() is still initializing its static here and must not be
    // entered again.
    describeAppKitClasses(*this);
}

void ClassRegistry::add(ClassDescription description)
{
    // The key is copied first, as the description it comes from is moved in the same call.
    auto name = description.name;
    m_byName.insert_or_assign(name, std::move(description));
    // A new class may be nearer to some object than what was found for it before.
    m_byType.clear();
}

const ClassDescription* ClassRegistry::named(std::string_view name) const
{
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : &found->second;
}

// Caches the name rather than a pointer and resolves it through named. An object that nothing
// describes yields nullptr and is searched for again next time.
const ClassDescription* ClassRegistry::describing(const Object& object) const
{
    std::type_index type = typeid(object);
    if (auto cached = m_byType.find(type); cached != m_byType.end())
        return named(cached->second);
    // The nearest described base: the instance-of match with the longest superclass chain.
    const ClassDescription* best = nullptr;
    // Depth counts the described classes from a candidate upwards, itself included. For an
    // undescribed subclass of Button, with Button under View under Object, Button scores 3 and
    // beats View with 2. An exact type match ends the search at once.
    std::size_t bestDepth = 0;
    for (const auto& [name, description] : m_byName) {
        if (description.type == type) {
            best = &description;
            break;
        }
        if (!description.isInstance || !description.isInstance(object))
            continue;
        std::size_t depth = 0;
        // The bound on depth ends the walk if superclass names form a loop.
        for (const auto* up = &description; up && depth < m_byName.size(); up = named(up->superclass))
            ++depth;
        if (!best || depth > bestDepth) {
            best = &description;
            bestDepth = depth;
        }
    }
    if (best)
        m_byType[type] = best->name;
    return best;
}

// A null start gives nullptr, so callers can pass the result of describing unchecked.
template<typename Member, typename Table>
const Member* ClassRegistry::find(const ClassDescription* start, const Table ClassDescription::*table, std::string_view name) const
{
    // Bounded by the number of classes, so a superclass loop cannot hang a lookup.
    std::size_t steps = 0;
    for (const auto* description = start; description && steps <= m_byName.size(); description = named(description->superclass), ++steps) {
        const auto& entries = description->*table;
        if (auto found = entries.find(name); found != entries.end())
            return &found->second;
    }
    return nullptr;
}

const ClassDescription::PropertySetter* ClassRegistry::property(const ClassDescription& start, std::string_view name) const
{
    return find<ClassDescription::PropertySetter>(&start, &ClassDescription::properties, name);
}

const ClassDescription::OutletSetter* ClassRegistry::outlet(const Object& object, std::string_view name) const
{
    return find<ClassDescription::OutletSetter>(describing(object), &ClassDescription::outlets, name);
}

const ClassDescription::ActionMethod* ClassRegistry::action(const Object& object, std::string_view selector) const
{
    return find<ClassDescription::ActionMethod>(describing(object), &ClassDescription::actions, selector);
}

// The entry's setter is empty when the key was described without one, so test it before calling.
const ClassDescription::Key* ClassRegistry::key(const Object& object, std::string_view name) const
{
    return find<ClassDescription::Key>(describing(object), &ClassDescription::keys, name);
}

const ClassDescription::Binding* ClassRegistry::binding(const Object& object, std::string_view name) const
{
    return find<ClassDescription::Binding>(describing(object), &ClassDescription::bindings, name);
}

const std::function<void(Object&, std::function<void(Object&)>)>* ClassRegistry::actionHandlerSetter(const Object& object) const
{
    std::size_t steps = 0;
    for (const auto* description = describing(object); description && steps <= m_byName.size(); description = named(description->superclass), ++steps) {
        // An empty handler means the class has none of its own, and the superclass is tried.
        if (description->setActionHandler)
            return &description->setActionHandler;
    }
    return nullptr;
}

// A name that is not described gives false, even when compared with itself.
bool ClassRegistry::isKindOf(std::string_view name, std::string_view ancestor) const
{
    std::size_t steps = 0;
    for (const auto* description = named(name); description && steps <= m_byName.size(); description = named(description->superclass), ++steps) {
        if (description->name == ancestor)
            return true;
    }
    return false;
}

} // namespace platform
