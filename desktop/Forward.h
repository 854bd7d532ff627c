#pragma once

// Forward declarations of the simulated system's library.

#include "protocol/Forward.h"

namespace desktop {

using protocol::ProcessId;

enum class LaunchOrigin;

class AlertServer;
class ApplicationCatalog;
class Keyboard;
class ProcessHost;
class LoginItems;
class Service;
class System;
class TouchBarServer;
class Workspace;
struct BundleRecord;
struct Process;

} // namespace desktop
