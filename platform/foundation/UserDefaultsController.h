#pragma once

#include "platform/foundation/Forward.h"
#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/PropertyList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Binds object properties to preferences by key path: "values." followed by the preference
// key. A bound property gets the store's value (own or registered) at once and again after
// every change, whoever made it; a change made through the property goes back to the store
// with setValueForKeyPath.
class UserDefaultsController {
public:
    using Setter = std::function<void(const std::optional<PlistValue>&)>;

    // The controller over UserDefaults::standardUserDefaults(). It looks the store up at each
    // call, so it stays valid across UserDefaults::resetStandardUserDefaults().
    static UserDefaultsController& sharedUserDefaultsController();
    // A controller over one given store, which must outlive it and its bindings' deliveries.
    explicit UserDefaultsController(UserDefaults& defaults);

    UserDefaults& defaults() const;

    // The preference key of "values.KEY"; nullopt for any other key path.
    static std::optional<std::string> keyForKeyPath(std::string_view keyPath);

    // Calls `setter` now with the current value, then on a later turn of the main run loop
    // after each change. An unknown key path gives an empty token and no call.
    ObservationToken bind(std::string_view keyPath, Setter setter);

    std::optional<PlistValue> valueForKeyPath(std::string_view keyPath) const;
    // No value removes the key, so the registered default shows through again.
    void setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value);

private:
    UserDefaultsController() = default;

    UserDefaults* m_defaults { nullptr };
};

} // namespace platform
