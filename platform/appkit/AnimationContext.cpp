/*
 * Runs the changes at once on a context local to the call; nothing here reads back its duration,
 * and the completion is posted even when changes is empty.
 */
#include "platform/appkit/AnimationContext.h"

#include "platform/foundation/RunLoop.h"

namespace platform {

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes, std::function<void()> completionHandler)
{
    AnimationContext context;
    if (changes)
        changes(context);
    if (completionHandler)
        RunLoop::main().post(std::move(completionHandler));
}

} // namespace platform
