#include "platform/appkit/Application.h"

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/PerConnection.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ProcessMessages.h"
#include "protocol/WorkspaceMessages.h"

namespace platform {

using namespace protocol;

Application& Application::shared()
{
    static PerConnection<Application> application;
    return application.get([] { return std::unique_ptr<Application>(new Application()); });
}

Application::Application()
{
    auto& connection = Connection::shared();
    m_subscriptions.push_back(connection.onEvent<ReopenEvent>([this](const ReopenEvent&) {
        if (auto delegate = m_delegate.lock())
            delegate->applicationShouldHandleReopenHasVisibleWindows(*this, false);
    }));
    m_subscriptions.push_back(connection.onEvent<TerminateRequestedEvent>([this](const TerminateRequestedEvent& event) {
        // Ended without being asked: nothing of the process's own code runs any more.
        if (event.immediate)
            end();
        else
            terminate();
    }));
}

Application::~Application() = default;

void Application::finishLaunching()
{
    if (m_finishedLaunching)
        return;
    m_finishedLaunching = true;
    auto& events = AppleEventManager::sharedAppleEventManager();
    auto launch = Connection::shared().request(LaunchEventRequest {});
    if (launch && launch->event)
        events.setCurrentAppleEvent(AppleEventDescriptor::event(*launch->event));
    else
        events.setCurrentAppleEvent(std::nullopt);
    if (auto delegate = m_delegate.lock()) {
        delegate->applicationWillFinishLaunching(Notification { willFinishLaunchingNotification, this, {} });
        delegate->applicationDidFinishLaunching(Notification { didFinishLaunchingNotification, this, {} });
    }
    events.setCurrentAppleEvent(std::nullopt);
}

void Application::run()
{
    finishLaunching();
    if (!m_terminated)
        RunLoop::main().run();
}

void Application::terminate()
{
    if (m_terminated)
        return;
    // Held for the whole exchange, so a delegate that lets go of itself still hears it out.
    auto delegate = m_delegate.lock();
    if (delegate && delegate->applicationShouldTerminate(*this) == ApplicationTerminateReply::Cancel)
        return;
    if (delegate)
        delegate->applicationWillTerminate(Notification { willTerminateNotification, this, {} });
    // The process ends whatever the answer: a system that cannot be told has already lost the
    // link, and sees the process gone with it.
    (void)Connection::shared().request(ProcessExitRequest { 0 });
    end();
}

void Application::end()
{
    m_terminated = true;
    m_subscriptions.clear();
    RunLoop::main().stop();
}

void Application::activateIgnoringOtherApps(bool flag)
{
    auto& connection = Connection::shared();
    std::uint32_t options = flag ? ActivationOptions::IgnoringOtherApps : 0;
    // Whether the system let the process come forward is its own decision, and isActive() asks
    // for it; a failed request changes nothing on either side.
    (void)connection.request(ActivateApplicationRequest { connection.processIdentifier(), options });
}

bool Application::isActive()
{
    auto snapshot = Connection::shared().request(WorkspaceSnapshotRequest {});
    return snapshot && snapshot->frontmost && *snapshot->frontmost == Connection::shared().processIdentifier();
}

// The count is the process's own; the system hears each change of the outcome. A request that
// fails leaves a system without this process (no link), which has nothing to end suddenly.
void Application::enableSuddenTermination()
{
    if (m_suddenTerminationDisabled == 0)
        return;
    if (--m_suddenTerminationDisabled == 0)
        (void)Connection::shared().request(SetSuddenTerminationRequest { true });
}

void Application::disableSuddenTermination()
{
    if (m_suddenTerminationDisabled++ == 0)
        (void)Connection::shared().request(SetSuddenTerminationRequest { false });
}

} // namespace platform
