#pragma once

#include "platform/appkit/ApplicationDelegate.h"
#include "platform/foundation/ObservationToken.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// The application object of the process. It relays the system's reopen and terminate requests
// to its delegate, and runs the launch with the launching Apple event made current.
class Application {
public:
    static constexpr const char* willFinishLaunchingNotification = "NSApplicationWillFinishLaunchingNotification";
    static constexpr const char* didFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";
    static constexpr const char* willTerminateNotification = "NSApplicationWillTerminateNotification";

    // Made on first use for the current connection, and again after the connection changes
    // (PerConnection).
    static Application& shared();

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Weak, like every other delegate: the program's main keeps its delegate alive for as long
    // as it runs the application.
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate.lock(); }

    // applicationWillFinishLaunching and applicationDidFinishLaunching, with the system's launch
    // event current in the Apple event manager while they run. Only the first call does this.
    void finishLaunching();
    bool isFinishedLaunching() const { return m_finishedLaunching; }
    // finishLaunching, then the main run loop until terminate.
    void run();

    // terminate: asks the delegate; unless it cancels, applicationWillTerminate runs, the system
    // hears that the process ended, and the main run loop stops.
    void terminate();
    bool isTerminated() const { return m_terminated; }

    void activateIgnoringOtherApps(bool flag);
    bool isActive();

    // Counted, as the platform does: the process starts with it disabled once; it is enabled
    // while the count is zero, and the system is told each time that changes.
    void enableSuddenTermination();
    void disableSuddenTermination();
    bool isSuddenTerminationEnabled() const { return m_suddenTerminationDisabled == 0; }

private:
    Application();
    void end();

    std::weak_ptr<ApplicationDelegate> m_delegate;
    std::vector<ObservationToken> m_subscriptions;
    bool m_finishedLaunching { false };
    bool m_terminated { false };
    int m_suddenTerminationDisabled { 1 };
};

} // namespace platform
