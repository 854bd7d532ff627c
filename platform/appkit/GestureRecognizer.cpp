/*
 * Holds the state shared by gesture recognizers: setState records each move and sends the action
 * for those that report one, while reset returns silently to possible.
 */
#include "platform/appkit/GestureRecognizer.h"

namespace platform {

void GestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        // Cancels before reset(), which would otherwise clear the state ownsTouch() reads and end
        // the gesture without an action.
        if (ownsTouch())
            setState(GestureRecognizerState::cancelled);
        reset();
    }
}

bool GestureRecognizer::accepts(const protocol::TouchInput& touch) const
{
    auto type = touch.touchType == protocol::TouchInput::Type::Direct ? TouchTypeMaskDirect : TouchTypeMaskIndirect;
    // With the default mask a direct touch gives 2 & 1 = 0 and is refused.
    return m_enabled && (m_allowedTouchTypes & type) != 0;
}

void GestureRecognizer::setState(GestureRecognizerState state)
{
    m_state = state;
    switch (state) {
    case GestureRecognizerState::began:
    case GestureRecognizerState::changed:
    case GestureRecognizerState::ended:
    case GestureRecognizerState::cancelled:
        sendAction();
        break;
    case GestureRecognizerState::possible:
    case GestureRecognizerState::failed:
        break;
    }
}

void GestureRecognizer::reset()
{
    m_state = GestureRecognizerState::possible;
}

} // namespace platform
