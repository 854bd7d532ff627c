/*
 * Creates each of the five settings when its accessor is first called and hands out the same
 * instance from then on. The accessors differ only in slot, default and key, and all pass through
 * createdOnce, which guards the slots with one shared mutex.
 */
#include "settings/Preferences.h"

#include "settings/TestingHooks.h"

#include <mutex>
#include <optional>

namespace vantory {

namespace {

// The one-time guard of every instance. A mutex and an empty slot rather than a function-local
// static, so that tests can start again from nothing.
struct Slots {
    std::optional<DefaultsSetting<bool>> controlStrip;
    std::optional<DefaultsSetting<std::int64_t>> settingsTab;
    std::optional<DefaultsSetting<std::int64_t>> versionShown;
    std::optional<DefaultsSetting<std::int64_t>> appSwitchCount;
    std::optional<DefaultsSetting<std::int64_t>> warmControlStrip;
};

struct Instances {
    std::mutex mutex;
    Slots slots;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

template<typename Value>
DefaultsSetting<Value>& createdOnce(std::optional<DefaultsSetting<Value>>& slot, Value defaultValue, const char* key)
{
    // The lock covers both the check and the creation, so two threads cannot fill a slot twice.
    // The mutex is not recursive: constructing a setting must not call back into one of these
    // accessors. The lock guards creation only, not later use of the returned reference.
    std::lock_guard lock(instances().mutex);
    if (!slot)
        slot.emplace(std::move(defaultValue), key);
    return *slot;
}

} // namespace

DefaultsSetting<bool>& controlStripSetting()
{
    return createdOnce(instances().slots.controlStrip, true, PreferenceKey::controlStrip);
}

DefaultsSetting<std::int64_t>& settingsTabSetting()
{
    return createdOnce(instances().slots.settingsTab, std::int64_t { 0 }, PreferenceKey::settingsTab);
}

DefaultsSetting<std::int64_t>& versionShownSetting()
{
    return createdOnce(instances().slots.versionShown, std::int64_t { 0 }, PreferenceKey::versionShown);
}

DefaultsSetting<std::int64_t>& appSwitchCountSetting()
{
    return createdOnce(instances().slots.appSwitchCount, std::int64_t { 0 }, PreferenceKey::appSwitchCount);
}

DefaultsSetting<std::int64_t>& warmControlStripSetting()
{
    return createdOnce(instances().slots.warmControlStrip, std::int64_t { 0 }, PreferenceKey::warmControlStrip);
}

void resetPreferencesForTesting()
{
    auto& shared = instances();
    std::lock_guard lock(shared.mutex);
    // Destroys the settings, so references obtained earlier are invalid from here on; the next
    // accessor call creates its setting anew.
    shared.slots = {};
}

} // namespace vantory
