/*
 * Routes an action to an object that answers it. Without a given target, the search starts at the
 * key window's first responder and then goes on to the application object and its delegate; the
 * registry supplies the method to call.
 */
#include "platform/appkit/ApplicationResponder.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowClient.h"

#include <set>

namespace platform {

ApplicationResponder& ApplicationResponder::shared()
{
    static ApplicationResponder responder;
    return responder;
}

Responder* ApplicationResponder::nextResponder() const
{
    // The delegate joins the chain only if it is also a Responder.
    return dynamic_cast<Responder*>(Application::shared().delegate().get());
}

void ApplicationResponder::terminate(Object*)
{
    Application::shared().terminate();
}

Responder* ApplicationResponder::targetForAction(std::string_view action)
{
    // Shared by both searches, so a chain that loops ends and no responder is asked twice.
    std::set<const Responder*> visited;
    auto search = [&](Responder* start) -> Responder* {
        for (auto* responder = start; responder && visited.insert(responder).second; responder = responder->nextResponder()) {
            if (responder->respondsToSelector(action))
                return responder;
        }
        return nullptr;
    };
    if (auto window = WindowClient::shared().keyWindow()) {
        if (auto* found = search(window->firstResponder()))
            return found;
    }
    return search(&shared());
}

bool ApplicationResponder::sendAction(std::string_view action, Object* target, Object* sender)
{
    // A given target is final: if it lacks the action, the result is false and the chain is not
    // searched.
    if (!target)
        target = targetForAction(action);
    if (!target)
        return false;
    const auto* method = ClassRegistry::shared().action(*target, action);
    if (!method)
        return false;
    auto call = *method;
    call(*target, sender);
    return true;
}

void ApplicationResponder::noResponderForKeyDown(const KeyEvent& event)
{
    ++m_unansweredKeyDowns;
    m_lastUnanswered = event;
}

} // namespace platform
