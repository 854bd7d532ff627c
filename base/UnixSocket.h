#pragma once

#include "base/Result.h"

#include <string>
#include <string_view>

namespace base {

// A stream socket connected to the Unix-domain socket at `path`, closed on exec; the descriptor
// is the caller's to close. The error says what failed: the path's length (a socket's path has a
// small fixed limit), making the socket, or connecting ("cannot connect to PATH: reason").
Result<int> connectUnixSocket(const std::string& path);

// Sends all of `bytes` on a connected socket, going on after an interrupted or partial send. A
// peer that went away is an error, never a SIGPIPE.
Result<void> sendAll(int descriptor, std::string_view bytes);

} // namespace base
