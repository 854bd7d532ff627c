#pragma once

#include "platform/appkit/Responder.h"

#include <cstddef>
#include <string_view>

namespace platform {

// The application's place in the responder chain, after every window controller: it answers
// "terminate:" (Application::terminate) and hands what it does not answer to the application
// delegate when the delegate is a responder.
class ApplicationResponder final : public Responder {
public:
    static ApplicationResponder& shared();

    // The delegate of Application::shared(), when it is a responder.
    Responder* nextResponder() const override;
    void terminate(Object* sender);

    // sendAction:to:from: of the application. With a target (any object), the target performs
    // the action when its class answers it. Without one, the action goes to the first responder of the key window
    // and up its chain (window, window controller), then to the application and its delegate.
    // Returns whether someone performed it.
    static bool sendAction(std::string_view action, Object* target, Object* sender);
    // Who would perform a targetless action now; nullptr when no one.
    static Responder* targetForAction(std::string_view action);

    // A key press that went past the end of the chain: the platform would beep.
    void noResponderForKeyDown(const KeyEvent& event);
    std::size_t unansweredKeyDowns() const { return m_unansweredKeyDowns; }
    const KeyEvent& lastUnansweredKeyDown() const { return m_lastUnanswered; }

private:
    ApplicationResponder() = default;

    std::size_t m_unansweredKeyDowns { 0 };
    KeyEvent m_lastUnanswered;
};

} // namespace platform
