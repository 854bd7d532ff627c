/*
 * Forwards reads, writes and observation to the shared UserDefaultsController. It adds two things
 * of its own: an error for a key path the controller does not recognise, and silence on the first
 * call an observer would get.
 */
#include "platform/appkit/UserDefaultsControllerObject.h"

#include "platform/foundation/UserDefaultsController.h"

namespace platform {

const std::shared_ptr<UserDefaultsControllerObject>& UserDefaultsControllerObject::shared()
{
    static const auto object = std::make_shared<UserDefaultsControllerObject>();
    return object;
}

std::optional<PlistValue> UserDefaultsControllerObject::valueForKeyPath(std::string_view keyPath) const
{
    return UserDefaultsController::sharedUserDefaultsController().valueForKeyPath(keyPath);
}

Result<void> UserDefaultsControllerObject::setValueForKeyPath(std::string_view keyPath, std::optional<PlistValue> value)
{
    // Checked up front because the controller's setter is called without a result to report.
    if (!UserDefaultsController::keyForKeyPath(keyPath))
        return Error::make("not a key path of the user defaults: " + std::string(keyPath));
    UserDefaultsController::sharedUserDefaultsController().setValueForKeyPath(keyPath, std::move(value));
    return {};
}

ObservationToken UserDefaultsControllerObject::observeKeyPath(std::string_view keyPath, ValueObserver observer)
{
    // The controller calls at once as well; observers here hear of changes only.
    auto first = std::make_shared<bool>(true);
    return UserDefaultsController::sharedUserDefaultsController().bind(keyPath,
        [first, observer = std::move(observer)](const std::optional<PlistValue>& value) {
            // The first call finds true, leaves false and stops; later ones pass through. The flag
            // is shared, so copies of this function agree on it.
            if (std::exchange(*first, false))
                return;
            observer(value);
        });
}

} // namespace platform
