#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/Notification.h"

namespace platform {

enum class ApplicationTerminateReply { Cancel = 0,
    Now = 1 };

// The callbacks of the application object; every one has a default that does nothing.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationWillFinishLaunching(const Notification&) { }
    virtual void applicationDidFinishLaunching(const Notification&) { }
    // The user opened the running application again. The return value says whether the
    // application should do its default (it has none here).
    virtual bool applicationShouldHandleReopenHasVisibleWindows(Application&, bool /*hasVisibleWindows*/) { return true; }
    virtual ApplicationTerminateReply applicationShouldTerminate(Application&) { return ApplicationTerminateReply::Now; }
    virtual void applicationWillTerminate(const Notification&) { }
};

} // namespace platform
