/*
 * Adapts a LoginItem to key-path access, so that a bound control can read, write and observe its
 * single key. Reads and writes go to the member, and a write comes back to observers through
 * LoginItem's handlers, which carry no value.
 */
#include "settings/LaunchAtLogin.h"

#include "platform/appkit/ClassRegistry.h"

namespace vantory {

LaunchAtLogin::LaunchAtLogin()
{
    describeClass();
}

void LaunchAtLogin::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    platform::ClassBuilder<LaunchAtLogin>("LoginItem", "Object").add();
}

std::optional<platform::PlistValue> LaunchAtLogin::valueForKeyPath(std::string_view keyPath) const
{
    if (keyPath != LoginItem::enabledKey)
        return std::nullopt;
    return platform::PlistValue(m_loginItem.enabled());
}

platform::Result<void> LaunchAtLogin::setValueForKeyPath(std::string_view keyPath, std::optional<platform::PlistValue> value)
{
    if (keyPath != LoginItem::enabledKey)
        return platform::Error::make("a login item has no key " + std::string(keyPath));
    // No value, or one that yields no Boolean, counts as false and so removes the entries.
    auto enabled = value ? value->boolean() : std::nullopt;
    m_loginItem.setEnabled(enabled.value_or(false));
    return {};
}

platform::ObservationToken LaunchAtLogin::observeKeyPath(std::string_view keyPath, ValueObserver observer)
{
    // The handler gets no argument, so the value is looked up again at each call and shows what
    // the list really holds.
    return m_loginItem.observeValueForKey(keyPath, [this, observer = std::move(observer)] { observer(valueForKeyPath(LoginItem::enabledKey)); });
}

} // namespace vantory
