/*
 * Adds the label's text and the name of its colour to what a view already mirrors.
 */
#include "platform/appkit/TextField.h"

namespace platform {

void TextField::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.set(ViewProperty::stringValue, m_stringValue);
    properties.set(ViewProperty::textColor, m_textColor.name);
}

} // namespace platform
