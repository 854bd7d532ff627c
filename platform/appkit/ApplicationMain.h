#pragma once

#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/Forward.h"
#include "protocol/Link.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// How a process reaches the system is chosen outside the application: whoever sets up the
// process (a test harness) installs a factory, and the application's main asks it for the link.
// Without a factory the process keeps whatever shared connection it has; a process that nobody
// connected gets the desktop daemon's socket link when its environment names the daemon
// (SocketLink.h), else no system at all.
using LinkFactory = std::function<std::shared_ptr<protocol::Link>()>;
void setLinkFactory(LinkFactory factory);
// A new link from the installed factory; nullptr without one.
std::shared_ptr<protocol::Link> defaultLink();

using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

// Everything the application's main does before its run loop: connects the platform to the
// system through defaultLink(), creates the application object with the delegate that
// makeDelegate returns (kept alive until the next launch in this process, so for the process's
// life), and delivers the launch callbacks. A test drives the run loop itself from here on.
Application& launchApplication(const DelegateFactory& makeDelegate);

// The entry point of an application: launchApplication, then the main run loop until the
// application terminates. Returns the process's exit status.
int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate);

// The arguments applicationMain was given, the program's path first; empty before it ran.
const std::vector<std::string>& applicationArguments();

} // namespace platform
