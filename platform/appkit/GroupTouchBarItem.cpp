/*
 * Stores the nested bar of a group item and reports it as the item's one child node, or no child
 * while none is set.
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

std::vector<protocol::ViewNode> GroupTouchBarItem::childNodes()
{
    std::vector<protocol::ViewNode> children;
    if (m_groupTouchBar)
        children.push_back(m_groupTouchBar->viewNode());
    return children;
}

} // namespace platform
