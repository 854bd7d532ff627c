#include "touchbar/ControlStrip.h"

#include "app/bundle/MainBundle.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/PressGestureRecognizer.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "touchbar/TestingHooks.h"
#include "touchbar/TouchBarTray.h"

#include <filesystem>

namespace vantory {

namespace {

struct ControlStripState {
    std::shared_ptr<platform::CustomTouchBarItem> item;
    bool added { false };
    ButtonActionHandler::Handler clickHandler = [] {};
    ButtonActionHandler::Handler holdHandler = [] {};
    double lampwickTimeLimit { vantory::lampwickTimeLimit };
};

// Returned by reference, so what callers assign through the accessors built on it changes the
// shared state itself.
ControlStripState& state()
{
    static ControlStripState shared;
    return shared;
}

// Only a regular file of a bounded size is handed to the image decoder, so an "IconPath" set
// from outside to a device, a folder or something enormous cannot hold up the launch.
bool isReadableIconFile(const std::string& path)
{
    // Only a path with a leading slash goes through systemPath; a relative one is checked as it
    // stands.
    auto resolved = path.starts_with('/') ? platform::systemPath(path) : path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(resolved, error))
        return false;
    // The error_code overloads report failure without throwing, so a file that vanishes between
    // the two checks gives false. The limit is inclusive: 8388608 bytes pass, 8388609 do not.
    auto size = std::filesystem::file_size(resolved, error);
    return !error && size <= maximumIconFileBytes;
}

} // namespace

ButtonActionHandler& ButtonActionHandler::shared()
{
    static ButtonActionHandler handler;
    return handler;
}

ButtonActionHandler::Handler& ButtonActionHandler::clickHandler()
{
    return state().clickHandler;
}

ButtonActionHandler::Handler& ButtonActionHandler::holdHandler()
{
    return state().holdHandler;
}

void ButtonActionHandler::onButtonClick(platform::Button&)
{
    // The handler may have been set to an empty function, and calling one would throw
    // std::bad_function_call.
    if (auto& handler = clickHandler())
        handler();
}

void ButtonActionHandler::onButtonHold(platform::PressGestureRecognizer&)
{
    if (auto& handler = holdHandler())
        handler();
}

const std::string& controlStripIdentifier()
{
    static const std::string identifier = MainBundle::identifierWithSuffix("controlStrip");
    return identifier;
}

void warmControlStrip()
{
    auto controlStrips = platform::RunningApplication::runningApplicationsWithBundleIdentifier(controlStripBundleIdentifier);
    std::int64_t current = controlStrips.empty() ? 0 : static_cast<std::int64_t>(controlStrips.front()->processIdentifier());

    auto& setting = warmControlStripSetting();
    if (current == setting.get())
        return;
    setting.set(current);

    platform::Task task;
    auto lampwick = platform::Bundle::mainBundle()->pathForAuxiliaryExecutable(lampwickExecutableName);
    if (!lampwick)
        return;
    task.setExecutablePath(*lampwick);
    if (!task.launch())
        return;
    // A Lampwick that never ends must not hold the launch: after the time limit the launch
    // goes on and the helper is left running, to the system. The task reaps it if it ends later.
    (void)task.waitUntilExit(state().lampwickTimeLimit);
}

void setControlStripItemPresent(bool present)
{
    auto& shared = state();
    if (present == static_cast<bool>(shared.item))
        return;
    if (present) {
        shared.added = true;
        shared.item = makeControlStripItem();
        return;
    }
    // Both tray calls need the item, so the shared pointer is released last. The added flag stays
    // true after removal.
    setVisibleInTray(*shared.item, false);
    removeFromTray(shared.item);
    shared.item.reset();
}

const std::shared_ptr<platform::CustomTouchBarItem>& controlStripItem()
{
    return state().item;
}

bool controlStripItemAdded()
{
    return state().added;
}

std::shared_ptr<platform::CustomTouchBarItem> makeControlStripItem()
{
    auto item = std::make_shared<platform::CustomTouchBarItem>(controlStripIdentifier());
    item->setView(makeControlStripButton());
    addToTray(item);
    setVisibleInTray(*item, true);
    return item;
}

std::shared_ptr<platform::Button> makeControlStripButton()
{
    // May be null when the named template image is the last resort, hence the check before it is
    // changed.
    auto image = controlStripIcon();
    if (image) {
        image->setSize({ 20, 20 });
        image->setTemplate(true);
    }

    // The lambdas look the handler up at each tap or press, so one installed after the button was
    // built still takes effect.
    auto button = platform::Button::buttonWithImage(std::move(image), [](platform::Button& sender) {
        ButtonActionHandler::shared().onButtonClick(sender);
    });
    button->setAccessibilityTitle(MainBundle::name());

    auto recognizer = std::make_shared<platform::PressGestureRecognizer>([](platform::PressGestureRecognizer& sender) {
        ButtonActionHandler::shared().onButtonHold(sender);
    });
    recognizer->setAllowedTouchTypes(platform::TouchTypeMaskDirect);
    button->addGestureRecognizer(std::move(recognizer));
    return button;
}

std::shared_ptr<platform::Image> controlStripIcon()
{
    auto stored = platform::UserDefaults::standardUserDefaults().objectForKey(PreferenceKey::iconPath);
    // A stored value that is not a string is treated like a missing one and leads on to the folder
    // icon.
    if (const auto* path = stored ? stored->string() : nullptr) {
        if (isReadableIconFile(*path)) {
            auto image = platform::Image::initByReferencingFile(*path);
            if (image->isValid())
                return image;
        }
    }
    auto folder = platform::Image::initByReferencingFile(applicationsFolderIconPath);
    if (folder->isValid())
        return folder;
    return platform::Image::imageNamed(platform::ImageNameFlowViewTemplate);
}

void resetControlStripForTesting()
{
    // Assigns into the existing object, so references handed out earlier stay valid and see the
    // defaults.
    state() = ControlStripState {};
}

void setLampwickTimeLimitForTesting(double seconds)
{
    state().lampwickTimeLimit = seconds;
}

} // namespace vantory
