#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/ScrubberImageItemView.h"

#include <functional>
#include <memory>
#include <optional>

namespace vantory {

class AppItem;

// The switcher's view of one entry: its icon, dimmed while the application is not running,
// shown to accessibility as a button named after the application. A press-and-hold calls
// holdAction with the entry.
class AppScrubberItem final : public platform::ScrubberImageItemView {
public:
    using HoldAction = std::function<void(const std::shared_ptr<AppItem>&)>;

    // The only way to make one: the press recognizer needs the view as a shared object.
    static std::shared_ptr<AppScrubberItem> make(std::shared_ptr<AppItem> app);

    const std::shared_ptr<AppItem>& app() const { return m_app; }
    const HoldAction& holdAction() const { return m_holdAction; }
    void setHoldAction(HoldAction action) { m_holdAction = std::move(action); }

    // "ItemHold" in seconds when it is at least 0.05, otherwise 0.2; read once per view.
    double itemHoldDuration();

    // "TerminatedAlpha" when it is at least 0.05, otherwise 0.6; read once per process and
    // shared by every view and by the dimming of applications that end.
    static double terminatedAlpha();

    void onPressAndHold(platform::PressGestureRecognizer& recognizer);

    static constexpr double fallbackHoldDuration = 0.2;
    static constexpr double fallbackTerminatedAlpha = 0.6;
    static constexpr double smallestAcceptedValue = 0.05;

    // Public for make_shared; use make().
    explicit AppScrubberItem(std::shared_ptr<AppItem> app);

private:
    std::shared_ptr<AppItem> m_app;
    HoldAction m_holdAction;
    std::optional<double> m_itemHoldDuration;
};

} // namespace vantory
