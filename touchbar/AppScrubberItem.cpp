/*
 * Builds the Touch Bar item for one app: its icon, dimmed if the app has terminated, and a
 * press-and-hold gesture that runs the item's hold action. Hold time and dimming come from the
 * user defaults, each read once and then kept, the first per item and the second for the whole
 * process.
 */
#include "touchbar/AppScrubberItem.h"

#include "app/model/AppItem.h"
#include "platform/appkit/PressGestureRecognizer.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/PreferenceKeys.h"
#include "touchbar/TestingHooks.h"

#include <cmath>
#include <mutex>

namespace vantory {

namespace {

// A real preference taken when it is at least 0.05, with no upper limit; anything else
// (absent, not a number, NaN, too small) gives the fallback. An infinite hold is one that never
// fires (the run loop never reaches its deadline), and an opacity above 1 is drawn opaque.
double acceptedOr(const char* key, double fallback)
{
    double value = platform::UserDefaults::standardUserDefaults().doubleForKey(key);
    if (value >= AppScrubberItem::smallestAcceptedValue)
        return value;
    return fallback;
}

// An empty value means the preference has not been read yet. The mutex guards both the first read
// and the reset.
struct TerminatedAlphaSlot {
    std::mutex mutex;
    std::optional<double> value;
};

TerminatedAlphaSlot& terminatedAlphaSlot()
{
    static TerminatedAlphaSlot slot;
    return slot;
}

} // namespace

std::shared_ptr<AppScrubberItem> AppScrubberItem::make(std::shared_ptr<AppItem> app)
{
    auto item = std::make_shared<AppScrubberItem>(std::move(app));
    // The item receives the recognizer and the recognizer holds this callback, so a strong pointer
    // here would keep the item alive through itself. A press arriving after the item is gone does
    // nothing.
    std::weak_ptr<AppScrubberItem> weakItem = item;
    auto recognizer = std::make_shared<platform::PressGestureRecognizer>([weakItem](platform::PressGestureRecognizer& pressed) {
        if (auto strongItem = weakItem.lock())
            strongItem->onPressAndHold(pressed);
    });
    recognizer->setAllowedTouchTypes(platform::TouchTypeMaskDirect);
    recognizer->setMinimumPressDuration(item->itemHoldDuration());
    item->addGestureRecognizer(std::move(recognizer));
    return item;
}

// The app must not be null, as it is used right away. Its icon and terminated state are taken once
// here; this constructor adds no gesture, which make() does afterwards.
AppScrubberItem::AppScrubberItem(std::shared_ptr<AppItem> app)
    : m_app(std::move(app))
{
    if (auto icon = m_app->icon())
        setImage(std::move(icon));
    imageView()->setImageScaling(platform::ImageScaling::proportionallyDown);
    imageView()->setAlphaValue(m_app->isTerminated() ? terminatedAlpha() : 1.0);
    imageView()->setAccessibilityTitle(m_app->localizedName());
    imageView()->setAccessibilityRole(std::string(platform::AccessibilityButtonRole));
}

double AppScrubberItem::itemHoldDuration()
{
    if (!m_itemHoldDuration)
        m_itemHoldDuration = acceptedOr(PreferenceKey::itemHold, fallbackHoldDuration);
    return *m_itemHoldDuration;
}

double AppScrubberItem::terminatedAlpha()
{
    auto& slot = terminatedAlphaSlot();
    // The lock is held while the preference is read, so concurrent first callers agree on one
    // value.
    std::lock_guard lock(slot.mutex);
    if (!slot.value)
        slot.value = acceptedOr(PreferenceKey::terminatedAlpha, fallbackTerminatedAlpha);
    return *slot.value;
}

void resetTerminatedAlphaForTesting()
{
    auto& slot = terminatedAlphaSlot();
    std::lock_guard lock(slot.mutex);
    // Items that already exist keep their opacity; the next call of terminatedAlpha() reads the
    // preference again.
    slot.value.reset();
}

void AppScrubberItem::onPressAndHold(platform::PressGestureRecognizer& recognizer)
{
    // Acting only on the began state runs the action once per hold, not again when the finger
    // moves or lifts.
    if (recognizer.state() == platform::GestureRecognizerState::began && m_holdAction)
        m_holdAction(m_app);
}

} // namespace vantory
