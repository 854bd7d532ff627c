/*
 * A scrubber item that shows a line of text, with the title getter and setter passing straight
 * through to an inner text field that holds the string.
 */
#pragma once

#include "platform/appkit/ScrubberItemView.h"
#include "platform/appkit/TextField.h"

namespace platform {

// The text field is made in the constructor and not replaced, so the accessors use it unchecked.
class ScrubberTextItemView : public ScrubberItemView {
public:
    ScrubberTextItemView();

    const std::shared_ptr<TextField>& textField() const { return m_textField; }
    const std::string& title() const { return m_textField->stringValue(); }
    void setTitle(std::string title) { m_textField->setStringValue(std::move(title)); }

protected:
    std::string_view kind() const override { return ViewKind::scrubberTextItemView; }

private:
    std::shared_ptr<TextField> m_textField;
};

} // namespace platform
