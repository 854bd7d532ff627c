/*
 * A view that shows one shared image, or none, under a scaling mode; both setters go through
 * setMirrored.
 */
#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

#include <cstdint>

namespace platform {

// These numbers are written into the view's properties as they stand, so renumbering them changes
// what a reader of the mirrored tree sees.
enum class ImageScaling : std::int64_t {
    proportionallyDown = 0,
    axesIndependently = 1,
    none = 2,
    proportionallyUpOrDown = 3,
};

class ImageView : public View {
public:
    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image) { setMirrored(m_image, std::move(image)); }
    ImageScaling imageScaling() const { return m_imageScaling; }
    void setImageScaling(ImageScaling scaling) { setMirrored(m_imageScaling, scaling); }

protected:
    std::string_view kind() const override { return ViewKind::imageView; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    // Null until an image is set.
    std::shared_ptr<Image> m_image;
    ImageScaling m_imageScaling { ImageScaling::proportionallyUpOrDown };
};

} // namespace platform
