#pragma once

#include "platform/appkit/Forward.h"

#include <functional>
#include <memory>
#include <string>

namespace vantory {

// The target of the Control Strip button and of its press recognizer. Its two handlers do
// nothing until the application delegate installs them at launch.
class ButtonActionHandler {
public:
    using Handler = std::function<void()>;

    static ButtonActionHandler& shared();
    static Handler& clickHandler();
    static Handler& holdHandler();

    void onButtonClick(platform::Button& sender);
    // Every action message of the recognizer calls the hold handler, whatever its state.
    void onButtonHold(platform::PressGestureRecognizer& sender);

private:
    ButtonActionHandler() = default;
};

// Runs Lampwick from the main bundle, and waits for it to end, when the Control Strip process
// is another one than the one Lampwick last ran for ("WarmControlStrip"). A bundle without
// Lampwick, or a Lampwick that does not start, is passed over: the launch goes on.
void warmControlStrip();

// Adds the Control Strip button (true) or removes it (false); a call that changes nothing
// does nothing.
void setControlStripItemPresent(bool present);
// The button's item while the button exists.
const std::shared_ptr<platform::CustomTouchBarItem>& controlStripItem();
// Whether the button was added at any time during this run.
bool controlStripItemAdded();

std::shared_ptr<platform::CustomTouchBarItem> makeControlStripItem();
std::shared_ptr<platform::Button> makeControlStripButton();
// "IconPath" when it names a readable image, else the system's applications-folder icon,
// else the flow-view template image.
std::shared_ptr<platform::Image> controlStripIcon();

const std::string& controlStripIdentifier();

inline constexpr const char* controlStripBundleIdentifier = "com.apple.controlstrip";
inline constexpr const char* lampwickExecutableName = "Lampwick";
// Seconds the warm-up waits for Lampwick to end: far longer than a slow start on a loaded
// machine takes, so only a Lampwick that hangs is given up on.
inline constexpr double lampwickTimeLimit = 10.0;
inline constexpr const char* applicationsFolderIconPath = "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/SidebarApplicationsFolder.icns";
// An "IconPath" file larger than this is not read: an icon is a few hundred kilobytes.
inline constexpr std::uintmax_t maximumIconFileBytes = 8u << 20;

} // namespace vantory
