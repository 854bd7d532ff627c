/*
 * Passes bar and tray requests on to the platform's class methods and keeps no state of its own.
 * Being in the tray and being visible in the Control Strip are set by separate calls, so a caller
 * that wants a visible item makes both.
 */
#include "touchbar/TouchBarTray.h"

#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"

namespace vantory {

void showSystemModalForTrayID(const std::shared_ptr<platform::TouchBar>& bar, const std::string& trayIdentifier)
{
    platform::TouchBar::presentSystemModalTouchBar(bar, 0, trayIdentifier);
}

void minimizeSystemModal(const std::shared_ptr<platform::TouchBar>& bar)
{
    platform::TouchBar::minimizeSystemModalTouchBar(bar);
}

void dismissSystemModal(const std::shared_ptr<platform::TouchBar>& bar)
{
    platform::TouchBar::dismissSystemModalTouchBar(bar);
}

void addToTray(const std::shared_ptr<platform::TouchBarItem>& item)
{
    platform::TouchBarItem::addSystemTrayItem(item);
}

void removeFromTray(const std::shared_ptr<platform::TouchBarItem>& item)
{
    platform::TouchBarItem::removeSystemTrayItem(item);
}

bool visibleInTray(const platform::TouchBarItem& item)
{
    // Tested before the call because the function itself may be absent.
    if (!platform::DFRElementGetControlStripPresenceForIdentifier)
        return false;
    return platform::DFRElementGetControlStripPresenceForIdentifier(item.identifier());
}

// Only the identifier is passed on, so the presence belongs to that string and not to the item
// object.
void setVisibleInTray(const platform::TouchBarItem& item, bool visible)
{
    if (!platform::DFRElementSetControlStripPresenceForIdentifier)
        return;
    platform::DFRElementSetControlStripPresenceForIdentifier(item.identifier(), visible);
}

} // namespace vantory
