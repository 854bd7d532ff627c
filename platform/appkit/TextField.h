#pragma once

#include "platform/appkit/Color.h"
#include "platform/appkit/View.h"

namespace platform {

// A label: text shown in a colour, not editable on the Touch Bar.
class TextField : public View {
public:
    const std::string& stringValue() const { return m_stringValue; }
    void setStringValue(std::string value) { setMirrored(m_stringValue, std::move(value)); }
    const Color& textColor() const { return m_textColor; }
    void setTextColor(Color color) { setMirrored(m_textColor, std::move(color)); }

protected:
    std::string_view kind() const override { return ViewKind::textField; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    std::string m_stringValue;
    Color m_textColor { Color::labelColor() };
};

} // namespace platform
