#pragma once

#include "platform/appkit/TouchBarItem.h"

namespace platform {

class CustomTouchBarItem : public TouchBarItem {
public:
    using TouchBarItem::TouchBarItem;

    std::shared_ptr<View> view() const override { return m_view; }
    void setView(std::shared_ptr<View> view);

protected:
    std::string_view kind() const override { return ViewKind::customItem; }

private:
    std::shared_ptr<View> m_view;
};

} // namespace platform
