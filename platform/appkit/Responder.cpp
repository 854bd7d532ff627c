/*
 * Resolves selectors through the class registry and passes unhandled key presses along the chain,
 * one link per call.
 */
#include "platform/appkit/Responder.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"

namespace platform {

bool Responder::respondsToSelector(std::string_view selector) const
{
    return ClassRegistry::shared().action(*this, selector) != nullptr;
}

bool Responder::tryToPerform(std::string_view selector, Object* sender)
{
    const auto* method = ClassRegistry::shared().action(*this, selector);
    // False tells the caller that nothing ran.
    if (!method)
        return false;
    // The registry entry may be replaced while the action runs; call a copy.
    auto call = *method;
    call(*this, sender);
    return true;
}

void Responder::keyDown(const KeyEvent& event)
{
    // An override that does not call this keeps the event from the later responders.
    if (auto* next = nextResponder())
        next->keyDown(event);
    else
        ApplicationResponder::shared().noResponderForKeyDown(event);
}

} // namespace platform
