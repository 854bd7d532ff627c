/*
 * Stores the item's view and asks TouchBarClient for mirroring on every set, even of the same
 * view.
 */
#include "platform/appkit/CustomTouchBarItem.h"

#include "platform/appkit/TouchBarClient.h"

namespace platform {

void CustomTouchBarItem::setView(std::shared_ptr<View> view)
{
    m_view = std::move(view);
    TouchBarClient::setNeedsMirroring();
}

} // namespace platform
