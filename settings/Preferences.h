#pragma once

#include "settings/DefaultsSetting.h"
#include "settings/PreferenceKeys.h"

#include <cstdint>

namespace vantory {

// The five settings with a registered default, each a process-wide instance created (and so
// registered) on its first use, once, in the standard store. Defaults: ControlStrip true,
// the integers 0.
DefaultsSetting<bool>& controlStripSetting();
DefaultsSetting<std::int64_t>& settingsTabSetting();
DefaultsSetting<std::int64_t>& versionShownSetting();
DefaultsSetting<std::int64_t>& appSwitchCountSetting();
DefaultsSetting<std::int64_t>& warmControlStripSetting();

} // namespace vantory
