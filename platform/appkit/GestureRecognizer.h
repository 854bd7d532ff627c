#pragma once

#include "platform/appkit/Forward.h"
#include "protocol/Forward.h"
#include "protocol/TouchInput.h"
#include "protocol/ViewProperties.h"

#include <cstdint>
#include <memory>

namespace platform {

enum class GestureRecognizerState : std::int64_t {
    possible = 0,
    began = 1,
    changed = 2,
    ended = 3,
    cancelled = 4,
    failed = 5,
};

// Raw values of the allowed-touch-types mask.
enum TouchTypeMask : std::uint64_t {
    TouchTypeMaskDirect = 1,
    TouchTypeMaskIndirect = 2,
};

// Receives the touches of its view and of the views below it. While a continuous recognizer
// is in the began or changed state it owns the touch: the view does not also treat it as a
// tap. As on the platform, a recognizer sees only indirect (pointer) touches until it is told
// to allow direct ones, so one on a touch bar view that forgets to ask never fires.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    virtual ~GestureRecognizer() = default;

    View* view() const { return m_view; }
    GestureRecognizerState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::uint64_t allowedTouchTypes() const { return m_allowedTouchTypes; }
    void setAllowedTouchTypes(std::uint64_t mask) { m_allowedTouchTypes = mask; }

    bool ownsTouch() const { return m_state == GestureRecognizerState::began || m_state == GestureRecognizerState::changed; }
    bool accepts(const protocol::TouchInput& touch) const;

    // Called by the touch routing with each phase of a touch that this recognizer accepts.
    virtual void touchBegan(const protocol::TouchInput& touch) = 0;
    virtual void touchMoved(const protocol::TouchInput& touch) = 0;
    virtual void touchEnded(const protocol::TouchInput& touch) = 0;
    virtual void touchCancelled(const protocol::TouchInput& touch) = 0;

    // What the mirrored tree says about this recognizer.
    virtual void writeDescription(protocol::JsonWriter& json) const = 0;

protected:
    GestureRecognizer() = default;
    // Moves to `state`; the began, changed, ended and cancelled states send the action.
    void setState(GestureRecognizerState state);
    // Back to possible, without an action, ready for the next touch.
    virtual void reset();
    virtual void sendAction() = 0;

private:
    friend class View;
    void setView(View* view) { m_view = view; }

    View* m_view { nullptr };
    GestureRecognizerState m_state { GestureRecognizerState::possible };
    bool m_enabled { true };
    std::uint64_t m_allowedTouchTypes { TouchTypeMaskIndirect };
};

} // namespace platform
