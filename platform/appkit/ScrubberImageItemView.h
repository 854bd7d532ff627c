/*
 * A scrubber item that shows one image, with the image getter and setter passing straight through
 * to an inner image view that holds the state.
 */
#pragma once

#include "platform/appkit/ImageView.h"
#include "platform/appkit/ScrubberItemView.h"

namespace platform {

class ScrubberImageItemView : public ScrubberItemView {
public:
    ScrubberImageItemView();

    const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<Image>& image() const { return m_imageView->image(); }
    void setImage(std::shared_ptr<Image> image) { m_imageView->setImage(std::move(image)); }

protected:
    std::string_view kind() const override { return ViewKind::scrubberImageItemView; }

private:
    // Created in the constructor and not replaced afterwards, so the accessors use it unchecked.
    std::shared_ptr<ImageView> m_imageView;
};

} // namespace platform
