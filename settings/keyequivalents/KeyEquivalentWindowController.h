#pragma once

#include "platform/appkit/WindowController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vantory {

// The window-controller base of Vantory's windows: a table of keyboard commands, each a key
// code with an exact set of Shift, Option and Command that sends an action up the responder
// chain, and the key equivalent with which a window's close button answers Escape.
class KeyEquivalentWindowController : public platform::WindowController {
public:
    struct KeyCommand {
        // A selector as written, colons included: "cancelOperation:".
        std::string action;
        std::uint64_t modifierFlags { 0 };
        bool operator==(const KeyCommand&) const = default;
    };
    using KeyboardSelectors = std::map<std::uint16_t, KeyCommand>;

    // Only Shift, Option and Command take part in matching; Control, Caps Lock, Function and the
    // device-dependent bits do not.
    static constexpr std::uint64_t matchedModifiers = 0x1A0000;

    KeyEquivalentWindowController();
    explicit KeyEquivalentWindowController(std::shared_ptr<platform::Window> window);

    const KeyboardSelectors& keyboardSelectors() const { return m_keyboardSelectors; }
    // Subclasses replace the whole table when their windows have loaded.
    void setKeyboardSelectors(KeyboardSelectors selectors) { m_keyboardSelectors = std::move(selectors); }
    const std::string& escapeEquivalent() const { return m_escapeEquivalent; }

    // A key press no one before the controller handled: the command whose key code and exact
    // modifiers match is sent to the first responder; anything else goes on up the chain.
    void keyDown(const platform::KeyEvent& event) override;

    static void describeClass();

private:
    KeyboardSelectors m_keyboardSelectors;
    std::string m_escapeEquivalent { "\x1b" };
};

} // namespace vantory
