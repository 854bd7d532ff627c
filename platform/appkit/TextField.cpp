/*
 * Adds the label's text and its colour's name to the properties View writes.
 */
#include "platform/appkit/TextField.h"

namespace platform {

void TextField::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    properties["stringValue"] = m_stringValue;
    properties["textColor"] = m_textColor.name;
}

} // namespace platform
