#pragma once

#include "app/model/PinnedApp.h"

#include <memory>
#include <vector>

namespace vantory {

using PinnedAppList = std::vector<std::shared_ptr<PinnedApp>>;

// The pinned applications, in the order the switcher shows them: loaded on first use (from
// "PinnedApps", or else copied from the Dock) and then held for the life of the process.
// Nothing is written until the user pins or unpins; later changes to "PinnedApps" made by
// other means take effect at the next launch.
PinnedAppList& pinnedApps();

// The first list: "PinnedApps" when it is an array of strings only, otherwise the Dock's.
PinnedAppList loadPinnedApps();
// One entry per tile of the Dock's "persistent-apps" that names a bundle identifier; tiles of
// any other shape are skipped. Nothing is written.
PinnedAppList importDockApps();
// Stores the identifiers of pinnedApps(), in order, under "PinnedApps".
void savePinnedApps();

bool isPinned(const AppItem& item);
// Appends the item (no duplicate check: callers pin only what isPinned says is not) and saves.
void pin(const AppItem& item);
// Drops every entry with the item's identifier and saves, also when nothing was pinned.
void unpin(const AppItem& item);

inline constexpr const char* dockDomain = "com.apple.Dock";
inline constexpr const char* dockPersistentAppsKey = "persistent-apps";

} // namespace vantory
