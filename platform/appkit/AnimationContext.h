#pragma once

#include <functional>

namespace platform {

// runAnimationGroup:completionHandler: — the system draws no transitions, so the changes take
// effect at once; the completion runs on a later turn of the main run loop, when the group
// would have ended.
class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes, std::function<void()> completionHandler);

    // The group's duration in seconds; the default is the platform's.
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

private:
    double m_duration { 0.25 };
};

} // namespace platform
