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
// The one guard that keeps a path inside a simulated root; every layer that turns a path of the
// simulated system into a file-system path goes through it. `path` is a path of the simulated
// system ("/Applications/X.app", or relative to its "/") or one already inside `root`. It is
// normalised as an absolute path before `root` is put in front, so ".." climbs at most to the
// root. A NUL ends the path, as it would for the file system. "X.app/" and "X.app" are one.
std::string pathInsideRoot(std::string_view root, std::string_view path);
// pathInsideRoot(rootPath(), absolutePath).
std::string systemPath(std::string_view absolutePath);

} // namespace platform
