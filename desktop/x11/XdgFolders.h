#pragma once

#include <string>
#include <vector>

namespace desktop::x11 {

// The XDG base folders, from the environment at the moment of the call. A variable that is set
// but empty counts as not set.
namespace XdgFolders {

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is set.
std::string dataHome();
// The folders of $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::string> dataDirs();
// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
std::string configHome();

// The folders of a colon-separated search path ($PATH, $XDG_DATA_DIRS), empty ones left out.
std::vector<std::string> splitSearchPath(const std::string& text);

} // namespace XdgFolders

} // namespace desktop::x11
