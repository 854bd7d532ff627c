#pragma once

#include "platform/appkit/Object.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A control class that sends its action its own way (a link that opens its location instead);
// the platform's controls simply hand the action to the application.
class CustomActionSending {
public:
    virtual ~CustomActionSending() = default;
    // sendAction:to: — returns whether the action was handled.
    virtual bool sendActionTo(std::string_view action, Object* target) = 0;
};

// What a control does when the user acts on it: its custom sending when its class has one, else
// the application's sendAction:to:from: with the control as sender.
bool sendControlAction(Object& control, std::string_view action, Object* target);

// Gives `control` (a button, segmented control, ... whose class describes how it sends its
// action) the action `selector` to `target`, or to the first responder when `target` is not
// given. A target is held weakly and must answer the selector; fails otherwise, and for a
// control of a class that sends no actions.
Result<void> setControlAction(Object& control, std::string selector, const std::shared_ptr<Object>& target);
Result<void> setControlAction(Object& control, std::string selector);

} // namespace platform
