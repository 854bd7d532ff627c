#pragma once

#include "platform/appkit/GestureRecognizer.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <optional>

namespace platform {

// Recognises a touch held down for at least minimumPressDuration: the began state comes from a
// timer on the main run loop, exactly when that much time has passed on its clock; moving
// the touch then gives changed, lifting it ended, and a cancelled touch cancelled. A touch
// lifted earlier is not a press and stays an ordinary tap for the view.
class PressGestureRecognizer : public GestureRecognizer {
public:
    using Action = std::function<void(PressGestureRecognizer&)>;

    static constexpr double defaultMinimumPressDuration = 0.5;

    explicit PressGestureRecognizer(Action action = nullptr)
        : m_action(std::move(action)) { }
    ~PressGestureRecognizer() override;

    void setAction(Action action) { m_action = std::move(action); }
    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }

    void touchBegan(const protocol::TouchInput& touch) override;
    void touchMoved(const protocol::TouchInput& touch) override;
    void touchEnded(const protocol::TouchInput& touch) override;
    void touchCancelled(const protocol::TouchInput& touch) override;
    void writeDescription(protocol::JsonWriter& json) const override;

protected:
    void reset() override;
    void sendAction() override;

private:
    void cancelTimer();

    Action m_action;
    double m_minimumPressDuration { defaultMinimumPressDuration };
    std::optional<TimerId> m_timer;
};

} // namespace platform
