#include "platform/appkit/TextField.h"

namespace platform {

void TextField::setStringValue(std::string value)
{
    m_stringValue = std::move(value);
    setNeedsMirroring();
}

void TextField::setTextColor(Color color)
{
    m_textColor = std::move(color);
    setNeedsMirroring();
}

void TextField::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    properties["stringValue"] = m_stringValue;
    properties["textColor"] = m_textColor.name;
}

} // namespace platform
