/*
 * Builds the item around one text field added as its subview.
 */
#include "platform/appkit/ScrubberTextItemView.h"

namespace platform {

ScrubberTextItemView::ScrubberTextItemView()
    : m_textField(std::make_shared<TextField>())
{
    addSubview(m_textField);
}

} // namespace platform
