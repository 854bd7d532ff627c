#pragma once

#include <any>
#include <map>
#include <string>

namespace platform {

using UserInfo = std::map<std::string, std::any>;

// A posted notification: its name, the object that posted it (compared by address only) and
// its user information. Workspace notifications carry the running application as a
// std::shared_ptr<RunningApplication> under Workspace::applicationUserInfoKey.
struct Notification {
    std::string name;
    const void* object { nullptr };
    UserInfo userInfo;

    // The user-info value under `key` when it holds a T, else nullptr.
    template<typename T>
    const T* userInfoValue(const std::string& key) const
    {
        auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

} // namespace platform
