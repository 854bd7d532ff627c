/*
 * Adds the image, or null without one, and the scaling mode's raw number to the properties
 * inherited from View.
 */
#include "platform/appkit/ImageView.h"

namespace platform {

void ImageView::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.write(ViewProperty::image, [&](protocol::JsonWriter& json) { Image::write(json, m_image); });
    properties.set(ViewProperty::imageScaling, static_cast<std::int64_t>(m_imageScaling));
}

} // namespace platform
