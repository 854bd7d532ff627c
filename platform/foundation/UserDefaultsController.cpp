/*
 * Connects key paths of the form "values.KEY" to a UserDefaults store, for reading, writing and
 * keeping a setter up to date. Each operation first strips the prefix, and a path that fails there
 * reaches no store. Changes come back through the store's observers, on a later turn of the main
 * run loop.
 */
#include "platform/foundation/UserDefaultsController.h"

#include "platform/foundation/UserDefaults.h"

#include <memory>

namespace platform {

namespace {
constexpr std::string_view valuesPrefix = "values.";
}

UserDefaultsController& UserDefaultsController::sharedUserDefaultsController()
{
    static UserDefaultsController shared;
    return shared;
}

UserDefaultsController::UserDefaultsController(UserDefaults& defaults)
    : m_defaults(&defaults)
{
}

UserDefaults& UserDefaultsController::defaults() const
{
    // Looked up at each call, so a controller without its own store follows
    // resetStandardUserDefaults to the new one.
    return m_defaults ? *m_defaults : UserDefaults::standardUserDefaults();
}

std::optional<std::string> UserDefaultsController::keyForKeyPath(std::string_view keyPath)
{
    // The prefix alone names no key: "values.a.b" gives "a.b", "values." gives nothing.
    if (!keyPath.starts_with(valuesPrefix) || keyPath.size() == valuesPrefix.size())
        return std::nullopt;
    return std::string(keyPath.substr(valuesPrefix.size()));
}

ObservationToken UserDefaultsController::bind(std::string_view keyPath, Setter setter)
{
    auto key = keyForKeyPath(keyPath);
    if (!key || !setter)
        return {};
    auto& store = defaults();
    // The store copies a handler before calling it; sharing lets the copies use one setter and its
    // state.
    auto shared = std::make_shared<Setter>(std::move(setter));
    // The store is captured as it is now: a binding belongs to the store it was made on, and
    // its token outlives that store safely.
    auto token = store.observeKey(*key, [shared, &store, key = *key] { (*shared)(store.objectForKey(key)); });
    (*shared)(store.objectForKey(*key));
    return token;
}

std::optional<PlistValue> UserDefaultsController::valueForKeyPath(std::string_view keyPath) const
{
    auto key = keyForKeyPath(keyPath);
    if (!key)
        return std::nullopt;
    return defaults().objectForKey(*key);
}

void UserDefaultsController::setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value)
{
    // A path without a key is ignored, while a missing value removes the key.
    if (auto key = keyForKeyPath(keyPath))
        defaults().setObjectForKey(std::move(value), *key);
}

} // namespace platform
