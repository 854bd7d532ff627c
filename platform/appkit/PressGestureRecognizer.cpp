#include "platform/appkit/PressGestureRecognizer.h"

namespace platform {

PressGestureRecognizer::~PressGestureRecognizer()
{
    cancelTimer();
}

void PressGestureRecognizer::cancelTimer()
{
    if (auto timer = std::exchange(m_timer, std::nullopt))
        RunLoop::main().cancel(*timer);
}

void PressGestureRecognizer::touchBegan(const protocol::TouchInput&)
{
    // A second touch while one is held does not start another press.
    if (state() != GestureRecognizerState::possible || m_timer)
        return;
    std::weak_ptr<GestureRecognizer> weakSelf = weak_from_this();
    m_timer = RunLoop::main().after(m_minimumPressDuration, [weakSelf] {
        auto self = std::static_pointer_cast<PressGestureRecognizer>(weakSelf.lock());
        if (!self)
            return;
        // The timer is spent; an id left here would make touchBegan ignore the next touch.
        self->m_timer.reset();
        // The state or the enabled flag may have changed during the wait.
        if (self->state() == GestureRecognizerState::possible && self->isEnabled())
            self->setState(GestureRecognizerState::began);
    });
}

void PressGestureRecognizer::touchMoved(const protocol::TouchInput&)
{
    if (ownsTouch())
        setState(GestureRecognizerState::changed);
}

void PressGestureRecognizer::touchEnded(const protocol::TouchInput&)
{
    if (ownsTouch())
        setState(GestureRecognizerState::ended);
    // With the default 0.5 seconds, a lift at 0.3 cancels the timer here, so began never comes.
    reset();
}

void PressGestureRecognizer::touchCancelled(const protocol::TouchInput&)
{
    if (ownsTouch())
        setState(GestureRecognizerState::cancelled);
    reset();
}

void PressGestureRecognizer::reset()
{
    cancelTimer();
    GestureRecognizer::reset();
}

void PressGestureRecognizer::sendAction()
{
    // The action may drop the last reference to this recognizer.
    auto keepAlive = weak_from_this().lock();
    if (auto action = m_action)
        action(*this);
}

void PressGestureRecognizer::writeDescription(protocol::JsonWriter& json) const
{
    json.beginObject()
        .member("allowedTouchTypes", allowedTouchTypes())
        .member("kind", "press")
        .member("minimumPressDuration", m_minimumPressDuration)
        .endObject();
}

} // namespace platform
