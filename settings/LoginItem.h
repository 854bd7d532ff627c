#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace vantory {

// Launch at login as one Boolean: whether the session's login items hold an entry for
// Vantory's bundle. The login items list is the only state; every read looks it up anew, so a
// change made elsewhere shows at the next read.
class LoginItem {
public:
    // The name under which `enabled` is observed.
    static constexpr std::string_view enabledKey = "enabled";

    LoginItem();
    ~LoginItem();
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;

    // False when the list is unavailable.
    bool enabled() const;
    // True adds an entry for the main bundle at the top of the list (also when one exists);
    // false removes every entry of Vantory. Does nothing when the list is unavailable.
    // Observers of "enabled" are told afterwards either way.
    void setEnabled(bool enabled);

    // Calls `handler` after each setEnabled, so that a bound control reads the value again.
    // Any key but "enabled" gives an empty token and no calls.
    platform::ObservationToken observeValueForKey(std::string_view key, std::function<void()> handler);

    // The entries of `list` that belong to Vantory, in list order: those whose resolved and
    // standardized location has the main bundle's file name ("Vantory.app") as its last
    // component, wherever the folder. Entries that cannot be resolved without mounting a volume
    // or asking the user are left out.
    static std::vector<std::shared_ptr<platform::SharedFileListItem>> matchingLoginItems(const platform::SharedFileList& list);

private:
    struct Observers;
    std::shared_ptr<Observers> m_observers;
};

// Whether the current launch was made by the login-items mechanism: the Apple event being
// handled is an open-application event whose property-data parameter says so.
bool launchedAsLoginItem();

} // namespace vantory
