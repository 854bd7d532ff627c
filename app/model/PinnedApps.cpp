/*
 * Keeps one process-wide list of pinned entries in a slot that is filled on first access, from the
 * stored identifiers or else from the Dock's tiles. Pinning and unpinning change that list in
 * place and then write its identifiers back whole, so the stored array follows the list. Entries
 * are matched by bundle identifier alone, which lets a running entry find its pinned counterpart.
 */
#include "app/model/PinnedApps.h"

#include "app/model/TestingHooks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/PreferenceKeys.h"

#include <algorithm>

namespace vantory {

namespace {

std::unique_ptr<PinnedAppList>& pinnedSlot()
{
    static std::unique_ptr<PinnedAppList> list;
    return list;
}

std::shared_ptr<PinnedApp> makePinned(std::string bundleIdentifier)
{
    return std::make_shared<PinnedApp>(std::move(bundleIdentifier));
}

// Gives null for a missing value, another type or an empty dictionary alike, so importDockApps
// needs one test to skip a tile.
const platform::PlistDictionary* nonEmptyDictionary(const platform::PlistValue* value)
{
    if (!value)
        return nullptr;
    const auto* dictionary = value->dictionary();
    return dictionary && !dictionary->empty() ? dictionary : nullptr;
}

} // namespace

PinnedAppList& pinnedApps()
{
    auto& slot = pinnedSlot();
    if (!slot)
        slot = std::make_unique<PinnedAppList>(loadPinnedApps());
    return *slot;
}

PinnedAppList loadPinnedApps()
{
    auto stored = platform::UserDefaults::standardUserDefaults().objectForKey(PreferenceKey::pinnedApps);
    const auto* identifiers = stored ? stored->array() : nullptr;
    // An empty array passes all_of, so a user who unpinned everything keeps an empty list at the
    // next launch instead of getting the Dock's again.
    if (!identifiers || !std::all_of(identifiers->begin(), identifiers->end(), [](const auto& element) { return element.isString(); }))
        return importDockApps();
    PinnedAppList list;
    list.reserve(identifiers->size());
    for (const auto& identifier : *identifiers)
        list.push_back(makePinned(*identifier.string()));
    return list;
}

PinnedAppList importDockApps()
{
    platform::UserDefaults dock(dockDomain);
    auto tiles = dock.objectForKey(dockPersistentAppsKey);
    const auto* array = tiles ? tiles->array() : nullptr;
    PinnedAppList list;
    if (!array)
        return list;
    for (const auto& tile : *array) {
        const auto* tileDictionary = nonEmptyDictionary(&tile);
        if (!tileDictionary)
            continue;
        auto tileData = tileDictionary->find("tile-data");
        const auto* data = tileData == tileDictionary->end() ? nullptr : nonEmptyDictionary(&tileData->second);
        if (!data)
            continue;
        auto identifier = data->find("bundle-identifier");
        if (identifier == data->end() || !identifier->second.isString())
            continue;
        list.push_back(makePinned(*identifier->second.string()));
    }
    return list;
}

void savePinnedApps()
{
    platform::PlistArray identifiers;
    for (const auto& entry : pinnedApps()) {
        if (auto identifier = entry->bundleIdentifier())
            identifiers.emplace_back(std::move(*identifier));
    }
    platform::UserDefaults::standardUserDefaults().setObjectForKey(platform::PlistValue(std::move(identifiers)), PreferenceKey::pinnedApps);
}

bool isPinned(const AppItem& item)
{
    auto identifier = item.bundleIdentifier();
    if (!identifier)
        return false;
    const auto& list = pinnedApps();
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry->bundleIdentifier() == identifier; });
}

void pin(const AppItem& item)
{
    auto identifier = item.bundleIdentifier();
    if (!identifier)
        return;
    // The list gets a new entry made from the identifier, not the item itself, which may be a
    // running one.
    pinnedApps().push_back(makePinned(std::move(*identifier)));
    savePinnedApps();
}

void unpin(const AppItem& item)
{
    // A copy, taken before the erase: the item may itself be an entry of the list and go away with
    // it.
    auto identifier = item.bundleIdentifier();
    auto& list = pinnedApps();
    std::erase_if(list, [&](const auto& entry) { return entry->bundleIdentifier() == identifier; });
    savePinnedApps();
}

// Destroys the list, so a reference taken from pinnedApps() before this call must not be used
// after it.
void resetPinnedAppsForTesting()
{
    pinnedSlot().reset();
}

} // namespace vantory
