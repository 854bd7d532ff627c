#include "platform/appkit/TextField.h"

namespace platform {

void TextField::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    properties[ViewProperty::stringValue] = m_stringValue;
    properties[ViewProperty::textColor] = m_textColor.name;
}

} // namespace platform
