/*
 * Makes one pass from the old archive to the new: read, decode, check, encode again, store,
 * remove. Each early return comes before the first write to the store, so the two writes at the
 * end happen only with a complete new archive in hand.
 */
#include "settings/LegacyShortcutMigration.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shortcut/Shortcut.h"
#include "settings/MASShortcutShim.h"
#include "settings/PreferenceKeys.h"

#include <limits>

namespace vantory {

void migrateLegacyShortcut()
{
    auto& store = platform::UserDefaults::standardUserDefaults();

    auto legacyData = store.dataForKey(PreferenceKey::shortcutToggle);
    if (!legacyData)
        return;

    // Errors are dropped on purpose: an unreadable legacy value stays where it is.
    MASShortcutShim::registerLegacyClassName();
    auto legacy = platform::KeyedUnarchiver::unarchivedObjectOfClass<MASShortcutShim>(*legacyData);
    if (!legacy || !*legacy)
        return;

    // The cast below would wrap: 65536 would become key code 0. Negative codes do not get here,
    // since initWithCoder declines them.
    if ((*legacy)->keyCode() > std::numeric_limits<std::uint16_t>::max())
        return;

    platform::Shortcut shortcut(static_cast<std::uint16_t>((*legacy)->keyCode()), (*legacy)->modifierFlags());

    auto archive = platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true);
    if (!archive)
        return;

    // Stored before the old key is removed, so a stop between the two leaves the old value for
    // another run.
    store.setObjectForKey(platform::PlistValue(std::move(*archive)), PreferenceKey::shortcut);
    store.removeObjectForKey(PreferenceKey::shortcutToggle);
}

} // namespace vantory
