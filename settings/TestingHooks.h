#pragma once

// Process-wide state of the settings, forgotten between test cases. Only tests include this
// header; the definition sits beside the state it forgets.

namespace vantory {

// Forgets the five settings of Preferences.h, so that their next use creates and registers
// them again. Call it together with UserDefaults::resetStandardUserDefaults, whose fresh store
// has no registrations; references taken before the call must not be used after it.
void resetPreferencesForTesting();

} // namespace vantory
