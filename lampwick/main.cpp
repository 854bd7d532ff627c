#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/ProcessInfo.h"
#include "platform/foundation/Bundle.h"
#include "touchbar/TouchBarTray.h"

#include <memory>

namespace {

// Held until the process ends, so the item stays in the tray for as long as Lampwick runs.
std::shared_ptr<platform::CustomTouchBarItem> trayItem;

} // namespace

// Adds one item without a view to the system tray, under the bundle's identifier and this
// process's name, and exits. Started from outside an application bundle there is no
// identifier to name the item after, and Lampwick exits without adding anything.
int main()
{
    auto bundleIdentifier = platform::Bundle::mainBundle()->bundleIdentifier();
    if (!bundleIdentifier || bundleIdentifier->empty())
        return 0;
    trayItem = std::make_shared<platform::CustomTouchBarItem>(*bundleIdentifier + "." + platform::ProcessInfo::processInfo().processName());
    vantory::addToTray(trayItem);
    return 0;
}
