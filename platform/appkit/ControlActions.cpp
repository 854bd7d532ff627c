#include "platform/appkit/ControlActions.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"

namespace platform {

bool sendControlAction(Object& control, std::string_view action, Object* target)
{
    if (auto* custom = dynamic_cast<CustomActionSending*>(&control))
        return custom->sendActionTo(action, target);
    return ApplicationResponder::sendAction(action, target, &control);
}

namespace {

// `target` has three cases: a null pointer means no target was given, a pointer to an empty
// shared_ptr is refused, and anything else must answer the selector.
Result<void> connect(Object& control, std::string selector, const std::shared_ptr<Object>* target)
{
    const auto* setter = ClassRegistry::shared().actionHandlerSetter(control);
    if (!setter)
        return Error::make("the control sends no actions");
    if (selector.empty())
        return Error::make("empty action selector");
    if (!target) {
        (*setter)(control, [selector](Object& sender) { sendControlAction(sender, selector, nullptr); });
        return {};
    }
    if (!*target || !ClassRegistry::shared().action(**target, selector))
        return Error::make("the target does not answer " + selector);
    // Held weakly so that the control does not keep its target alive.
    std::weak_ptr<Object> weakTarget = *target;
    (*setter)(control, [selector, weakTarget](Object& sender) {
        // A target that has gone takes no actions; the control does nothing then.
        if (auto live = weakTarget.lock())
            sendControlAction(sender, selector, live.get());
    });
    return {};
}

} // namespace

Result<void> setControlAction(Object& control, std::string selector, const std::shared_ptr<Object>& target)
{
    return connect(control, std::move(selector), &target);
}

Result<void> setControlAction(Object& control, std::string selector)
{
    return connect(control, std::move(selector), nullptr);
}

} // namespace platform
