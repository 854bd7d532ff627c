/*
 * Adds the image and its scaling to the properties inherited from View; an unset image is written
 * as null.
 */
#include "platform/appkit/ImageView.h"

namespace platform {

void ImageView::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    properties["image"] = m_image ? m_image->toJson() : nlohmann::json(nullptr);
    properties["imageScaling"] = static_cast<std::int64_t>(m_imageScaling);
}

} // namespace platform
