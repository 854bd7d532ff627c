#include "platform/appkit/Object.h"

#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/ValueTransformer.h"

#include <algorithm>

namespace platform {

// Held by a shared pointer so that tokens can refer to it weakly: a token that outlives the object
// finds nothing to erase. Ids count upwards and are not reused, so an old token cannot remove a
// newer entry.
struct Object::Observers {
    struct Entry {
        std::uint64_t id;
        std::string key;
        ValueObserver observer;
    };
    std::vector<Entry> entries;
    std::uint64_t nextId { 1 };
};

Object::Object()
    : m_observers(std::make_shared<Observers>()) { }

Object::~Object() = default;

// An unknown key and a key without a getter both read as nothing.
std::optional<PlistValue> Object::valueForKeyPath(std::string_view keyPath) const
{
    const auto* key = ClassRegistry::shared().key(*this, keyPath);
    if (!key || !key->get)
        return std::nullopt;
    return key->get(*this);
}

Result<void> Object::setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value)
{
    const auto* key = ClassRegistry::shared().key(*this, keyPath);
    if (!key || !key->set)
        return Error::make("no settable key " + std::string(keyPath));
    return key->set(*this, std::move(value));
}

ObservationToken Object::observeKeyPath(std::string_view keyPath, ValueObserver observer)
{
    auto id = m_observers->nextId++;
    m_observers->entries.push_back({ id, std::string(keyPath), std::move(observer) });
    std::weak_ptr<Observers> weakObservers = m_observers;
    return ObservationToken([weakObservers, id] {
        if (auto observers = weakObservers.lock())
            std::erase_if(observers->entries, [id](const auto& entry) { return entry.id == id; });
    });
}

void Object::didChangeValueForKey(std::string_view key)
{
    // An observer may end observations (its own among them) while it runs: call a copy, and
    // skip the entries that went meanwhile.
    auto observers = m_observers;
    // Ids are collected because observers may add or erase entries, which would invalidate
    // iterators. With ids 1, 2 and 3, if observer 1 ends 2, then 1 and 3 are called; an observer
    // added meanwhile waits for the next change.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : observers->entries) {
        if (entry.key == key)
            ids.push_back(entry.id);
    }
    // Read once, so every observer in this round gets the same value.
    auto value = valueForKeyPath(key);
    for (auto id : ids) {
        auto found = std::find_if(observers->entries.begin(), observers->entries.end(), [id](const auto& entry) { return entry.id == id; });
        if (found == observers->entries.end())
            continue;
        // The copy keeps the function alive when it erases its own entry while running.
        auto observer = found->observer;
        observer(value);
    }
}

Result<void> Object::bind(std::string_view bindingName, const std::shared_ptr<Object>& observed, std::string_view keyPath,
    const BindingOptions& options)
{
    if (!observed)
        return Error::make("binding " + std::string(bindingName) + " has no observed object");
    const auto* description = ClassRegistry::shared().binding(*this, bindingName);
    if (!description)
        return Error::make("no binding " + std::string(bindingName));
    const ValueTransformer* transformer = nullptr;
    if (options.valueTransformerName) {
        transformer = ValueTransformer::valueTransformerForName(*options.valueTransformerName);
        if (!transformer)
            return Error::make("no value transformer " + *options.valueTransformerName);
    }
    // Comes after all the checks, so a bind that fails leaves the earlier binding in force.
    unbind(bindingName);

    // Holds a plain `this`; the token kept in m_bindings ends the observation when this object
    // goes.
    auto show = [this, apply = description->apply, transformer](const std::optional<PlistValue>& value) {
        apply(*this, transformer ? transformer->transformedValue(value) : value);
    };
    Binding binding;
    binding.observed = observed;
    binding.keyPath = std::string(keyPath);
    binding.options = options;
    binding.observation = observed->observeKeyPath(keyPath, show);
    binding.show = show;
    // Stored before install and the first show, so that pushBoundValue or refreshBinding called
    // from either finds the binding.
    m_bindings[std::string(bindingName)] = std::move(binding);
    if (description->install)
        description->install(*this);
    // observeKeyPath reports only later changes, so the present value is shown by hand.
    show(observed->valueForKeyPath(keyPath));
    return {};
}

void Object::unbind(std::string_view binding)
{
    auto found = m_bindings.find(binding);
    if (found != m_bindings.end())
        m_bindings.erase(found);
}

void Object::refreshBinding(std::string_view bindingName)
{
    auto found = m_bindings.find(bindingName);
    if (found == m_bindings.end())
        return;
    auto observed = found->second.observed.lock();
    if (!observed)
        return;
    // A copy, since applying the value may unbind or rebind and so destroy the stored function.
    auto show = found->second.show;
    show(observed->valueForKeyPath(found->second.keyPath));
}

void Object::pushBoundValue(std::string_view bindingName, std::optional<PlistValue> value)
{
    auto found = m_bindings.find(bindingName);
    if (found == m_bindings.end())
        return;
    auto observed = found->second.observed.lock();
    if (!observed)
        return;
    if (const auto& name = found->second.options.valueTransformerName) {
        const auto* transformer = ValueTransformer::valueTransformerForName(*name);
        // A transformer without a reverse makes the binding one-way: the value is dropped, not
        // stored untransformed.
        if (!transformer || !transformer->reverseTransformedValue)
            return;
        value = transformer->reverseTransformedValue(value);
    }
    // The observed object refuses what it cannot hold; the control then shows the observed value
    // again on its next change, as there is no one to tell.
    (void)observed->setValueForKeyPath(found->second.keyPath, std::move(value));
}

} // namespace platform
