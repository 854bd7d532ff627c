#pragma once

#include "platform/appkit/Forward.h"

#include <memory>
#include <string>

// The system-wide presentation of bars and the system tray, reached through the touch bar's
// private class methods and DFRFoundation's Control Strip presence functions. Vantory and
// Lampwick both use this layer and nothing below it.
namespace vantory {

// The bar is shown system-wide, whatever application is frontmost, under `trayIdentifier`
// (placement 0). Presenting a bar that is shown presents it again.
void showSystemModalForTrayID(const std::shared_ptr<platform::TouchBar>& bar, const std::string& trayIdentifier);
void minimizeSystemModal(const std::shared_ptr<platform::TouchBar>& bar);
void dismissSystemModal(const std::shared_ptr<platform::TouchBar>& bar);

// The item, with its view if it has one, enters (or leaves) the system tray under its
// identifier. The caller holds the item for as long as it should stay.
void addToTray(const std::shared_ptr<platform::TouchBarItem>& item);
void removeFromTray(const std::shared_ptr<platform::TouchBarItem>& item);

// Whether the Control Strip shows the item with this identifier. DFRFoundation may lack the
// presence functions: then reading gives false and writing does nothing.
bool visibleInTray(const platform::TouchBarItem& item);
void setVisibleInTray(const platform::TouchBarItem& item, bool visible);

} // namespace vantory
