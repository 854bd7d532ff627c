/*
 * Holds the nested touch bar and gives that bar's presented view as the item's single child, or no
 * child at all while no bar is set.
 */
#include "platform/appkit/GroupTouchBarItem.h"

#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarClient.h"

namespace platform {

void GroupTouchBarItem::setGroupTouchBar(std::shared_ptr<TouchBar> touchBar)
{
    m_groupTouchBar = std::move(touchBar);
    TouchBarClient::setNeedsMirroring();
}

std::vector<protocol::PresentedView> GroupTouchBarItem::childViews()
{
    std::vector<protocol::PresentedView> children;
    if (m_groupTouchBar)
        children.push_back(m_groupTouchBar->presentedView());
    return children;
}

} // namespace platform
