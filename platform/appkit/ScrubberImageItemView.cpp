/*
 * Builds the item around one image view, which it adds as its subview.
 */
#include "platform/appkit/ScrubberImageItemView.h"

namespace platform {

ScrubberImageItemView::ScrubberImageItemView()
    : m_imageView(std::make_shared<ImageView>())
{
    m_imageView->setImageScaling(ImageScaling::proportionallyDown);
    addSubview(m_imageView);
}

} // namespace platform
