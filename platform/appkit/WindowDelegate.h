#pragma once

#include "platform/appkit/Notification.h"

namespace platform {

// What a window tells its delegate; every callback has a default that does nothing.
class WindowDelegate {
public:
    static constexpr const char* willCloseNotification = "NSWindowWillCloseNotification";

    virtual ~WindowDelegate() = default;
    // windowWillClose: the window is about to leave the screen for good; its object is the window.
    virtual void windowWillClose(const Notification&) { }
};

} // namespace platform
