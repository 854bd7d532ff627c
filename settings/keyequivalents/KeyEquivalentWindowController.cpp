/*
 * Sends a key press to the responder chain as an action when the controller's table holds its key
 * code with the same modifiers, and otherwise passes it to the base class. Both constructors
 * register the class description first.
 */
#include "settings/keyequivalents/KeyEquivalentWindowController.h"

#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"

namespace vantory {

KeyEquivalentWindowController::KeyEquivalentWindowController()
{
    describeClass();
}

KeyEquivalentWindowController::KeyEquivalentWindowController(std::shared_ptr<platform::Window> window)
    : WindowController(std::move(window))
{
    describeClass();
}

void KeyEquivalentWindowController::describeClass()
{
    static bool described = false;
    // exchange returns the old value, so the first call goes on to register and later ones return
    // here.
    if (std::exchange(described, true))
        return;
    platform::ClassBuilder<KeyEquivalentWindowController>("KeyEquivalentWindowController", "WindowController").add();
}

void KeyEquivalentWindowController::keyDown(const platform::KeyEvent& event)
{
    // Command with Caps Lock, 0x110000, is masked to 0x100000 and so matches a command stored with
    // Command alone.
    auto modifiers = event.modifierFlags & matchedModifiers;
    auto command = m_keyboardSelectors.find(event.keyCode);
    if (command != m_keyboardSelectors.end() && command->second.modifierFlags == modifiers) {
        // A copy: the action may replace the table or release this controller.
        auto action = command->second.action;
        // With no target given, the responder chain decides who receives the action.
        platform::ApplicationResponder::sendAction(action, nullptr, nullptr);
        return;
    }
    WindowController::keyDown(event);
}

} // namespace vantory
