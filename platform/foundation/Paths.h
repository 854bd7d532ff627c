#pragma once

#include <string>
#include <string_view>

namespace platform {

// The simulated system lives in one folder: $VANTORY_ROOT, or ~/.local/share/vantory/root
// ($XDG_DATA_HOME/vantory/root) when that is unset. Absolute system paths ("/Applications",
// "/System/Library/...") name places inside it.
std::string rootPath();
// The simulated user's home: ROOT/Users/user.
std::string homePath();
// ROOT/Users/user/Library/Preferences.
std::string preferencesPath();
// Maps an absolute path of the simulated system into the root; a path already inside the
// root stays there. ".." never leads out of the root.
std::string systemPath(std::string_view absolutePath);

} // namespace platform
