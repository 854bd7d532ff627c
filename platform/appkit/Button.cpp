/*
 * Turns taps into state changes and actions, and writes the button's properties for the display. A
 * tap runs performClick(), which sets the state its type calls for and then calls the action.
 */
#include "platform/appkit/Button.h"

namespace platform {

// Tells whether a click flips the state. Radio is excluded because a click only ever turns it on,
// and the momentary types leave the state alone.
bool Button::hasOnOffState() const
{
    switch (m_buttonType) {
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::switchButton:
    case ButtonType::onOff:
        return true;
    case ButtonType::radio:
    case ButtonType::momentaryLight:
    case ButtonType::momentaryChange:
    case ButtonType::momentaryPushIn:
        return false;
    }
    // Reached only if the type holds a value outside the cases above.
    return false;
}

void Button::performClick()
{
    if (!m_enabled)
        return;
    // The state is set before the action runs, so the action reads the new value. Any state other
    // than on becomes on.
    if (hasOnOffState())
        setState(m_state == ControlStateValue::on ? ControlStateValue::off : ControlStateValue::on);
    else if (m_buttonType == ButtonType::radio)
        setState(ControlStateValue::on);
    // The action may release this button (a bar dismissed from its own button).
    auto keepAlive = weak_from_this().lock();
    // Calls a copy, so the action can replace or clear m_action while it is running.
    if (auto action = m_action)
        action(*this);
}

bool Button::performTap(View&, const protocol::TouchInput&)
{
    // Does nothing on a disabled button, yet the tap still returns true.
    performClick();
    return true;
}

void Button::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.set(ViewProperty::buttonType, static_cast<std::int64_t>(m_buttonType));
    properties.set(ViewProperty::title, m_title);
    properties.write(ViewProperty::image, [&](protocol::JsonWriter& json) { Image::write(json, m_image); });
    properties.write(ViewProperty::alternateImage, [&](protocol::JsonWriter& json) { Image::write(json, m_alternateImage); });
    properties.set(ViewProperty::imagePosition, static_cast<std::int64_t>(m_imagePosition));
    properties.set(ViewProperty::imageScaling, static_cast<std::int64_t>(m_imageScaling));
    properties.set(ViewProperty::bordered, m_bordered);
    properties.set(ViewProperty::enabled, m_enabled);
    properties.set(ViewProperty::state, static_cast<std::int64_t>(m_state));
    // The display draws the button that answers Return as the default one.
    if (!m_keyEquivalent.empty())
        properties.set(ViewProperty::keyEquivalent, m_keyEquivalent);
}

} // namespace platform
