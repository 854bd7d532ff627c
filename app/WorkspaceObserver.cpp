/*
 * Turns workspace notifications into plain callbacks. Both observe overloads register a block that
 * owns its handler and keep the returned token in one vector, which ties the registration to this
 * object. The event overload looks up the notification's name and unwraps the application; the
 * other passes nothing on.
 */
#include "app/WorkspaceObserver.h"

#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"

namespace vantory {

const char* WorkspaceObserver::notificationName(Event event)
{
    switch (event) {
    case Event::didLaunch:
        return platform::Workspace::didLaunchApplicationNotification;
    case Event::didTerminate:
        return platform::Workspace::didTerminateApplicationNotification;
    case Event::didActivate:
        return platform::Workspace::didActivateApplicationNotification;
    }
    // Reached only by a value cast from outside the three enumerators.
    return "";
}

void WorkspaceObserver::observe(Event event, ApplicationHandler handler)
{
    auto& center = platform::Workspace::sharedWorkspace().notificationCenter();
    m_observers.push_back(center.addObserverForName(notificationName(event), nullptr,
        [handler = std::move(handler)](const platform::Notification& notification) {
            using Application = std::shared_ptr<platform::RunningApplication>;
            // The lookup may give a null pointer, and the shared pointer it refers to may itself
            // be empty; both are tested, so a handler can dereference its argument.
            const auto* application = notification.userInfoValue<Application>(platform::Workspace::applicationUserInfoKey);
            if (application && *application)
                handler(*application);
        }));
}

void WorkspaceObserver::observe(const std::string& notificationName, std::function<void()> handler)
{
    auto& center = platform::Workspace::sharedWorkspace().notificationCenter();
    m_observers.push_back(center.addObserverForName(notificationName, nullptr,
        [handler = std::move(handler)](const platform::Notification&) { handler(); }));
}

} // namespace vantory
