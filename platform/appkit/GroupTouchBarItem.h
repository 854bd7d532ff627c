#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/TouchBarItem.h"

namespace platform {

// An item that shows a touch bar of its own inline; that bar asks its own delegate for items.
class GroupTouchBarItem : public TouchBarItem {
public:
    using TouchBarItem::TouchBarItem;

    const std::shared_ptr<TouchBar>& groupTouchBar() const { return m_groupTouchBar; }
    void setGroupTouchBar(std::shared_ptr<TouchBar> touchBar);

protected:
    std::string_view kind() const override { return ViewKind::groupItem; }
    std::vector<protocol::PresentedView> childViews() override;

private:
    std::shared_ptr<TouchBar> m_groupTouchBar;
};

} // namespace platform
