#pragma once

#include <functional>
#include <string_view>

namespace desktop::x11 {

// Where the backend says what it refused or what changed about the X session (a window manager
// that went, an entry left out): the daemon's log once it sets one, standard error before.
void setLogger(std::function<void(std::string_view)> logger);
void log(std::string_view text);

} // namespace desktop::x11
