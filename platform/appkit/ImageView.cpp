#include "platform/appkit/ImageView.h"

namespace platform {

void ImageView::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    properties[ViewProperty::image] = m_image ? m_image->toJson() : nlohmann::json(nullptr);
    properties[ViewProperty::imageScaling] = static_cast<std::int64_t>(m_imageScaling);
}

} // namespace platform
