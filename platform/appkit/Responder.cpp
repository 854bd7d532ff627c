#include "platform/appkit/Responder.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"

namespace platform {

bool Responder::respondsToSelector(std::string_view selector) const
{
    return ClassRegistry::shared().action(*this, selector) != nullptr;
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
