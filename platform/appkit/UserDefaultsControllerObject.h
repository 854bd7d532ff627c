#pragma once

#include "platform/appkit/Object.h"

namespace platform {

// The shared user-defaults controller as an object that bindings can observe: key paths
// "values." followed by a preference key read, observe and write that preference of the
// standard store (UserDefaultsController). Interface files name it "sharedUserDefaultsController".
class UserDefaultsControllerObject final : public Object {
public:
    static const std::shared_ptr<UserDefaultsControllerObject>& shared();

    std::optional<PlistValue> valueForKeyPath(std::string_view keyPath) const override;
    Result<void> setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value) override;
    ObservationToken observeKeyPath(std::string_view keyPath, ValueObserver observer) override;
};

} // namespace platform
