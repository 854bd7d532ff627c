#pragma once

#include "platform/appkit/Object.h"
#include "settings/LoginItem.h"

namespace vantory {

// The login item as an object of the settings window's interface file (class "LoginItem"):
// its key "enabled" reads and sets launch at login, so a switch can be bound to it.
class LaunchAtLogin final : public platform::Object {
public:
    LaunchAtLogin();

    LoginItem& loginItem() { return m_loginItem; }

    std::optional<platform::PlistValue> valueForKeyPath(std::string_view keyPath) const override;
    platform::Result<void> setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value) override;
    platform::ObservationToken observeKeyPath(std::string_view keyPath, ValueObserver observer) override;

    static void describeClass();

private:
    LoginItem m_loginItem;
};

} // namespace vantory
