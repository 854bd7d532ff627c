#pragma once

#include "platform/appkit/KeyEvent.h"
#include "platform/appkit/Object.h"

#include <string_view>

namespace platform {

// A link of the responder chain: first responder, its superviews, the window, the window
// controller, the application, the application delegate. Actions sent without a target and key
// presses that no one before handled travel up the chain.
//
// The actions a responder answers are its class's actions by selector name (ClassRegistry):
// "cancelOperation:" reaches cancelOperation of the first responder up the chain whose class
// describes that selector.
class Responder : public Object {
public:
    // Not owned: a window owns its views, a window controller its window; the application
    // outlives them all. Whoever sets it keeps it valid (a view's superview comes first).
    virtual Responder* nextResponder() const { return m_nextResponder; }
    void setNextResponder(Responder* next) { m_nextResponder = next; }

    // Whether the class describes the selector; a responder may decline one it cannot perform
    // now, and the action then goes on up the chain.
    virtual bool respondsToSelector(std::string_view selector) const;

    // Whether the responder takes the role of first responder when its window offers it: on
    // a click on it, or as the first view of a window put on screen without an initial first
    // responder. Views that act on keys (a table) say yes; the rest leave the role where it is.
    virtual bool acceptsFirstResponder() const { return false; }

    // Default: hands the event to the next responder; past the end of the chain it is noted
    // as unanswered (ApplicationResponder).
    virtual void keyDown(const KeyEvent& event);
    // Whether this responder (or one below it) took the event as its key equivalent.
    virtual bool performKeyEquivalent(const KeyEvent&) { return false; }

private:
    Responder* m_nextResponder { nullptr };
};

} // namespace platform
