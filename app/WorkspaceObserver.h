#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantory {

// Registrations with the shared workspace's notification centre, for any sender and without a
// delivery queue, so handlers run on the posting (main) thread. Destroying the observer
// removes every registration it made.
class WorkspaceObserver {
public:
    enum class Event : std::int64_t {
        didLaunch = 0,
        didTerminate = 1,
        didActivate = 2,
    };
    using ApplicationHandler = std::function<void(const std::shared_ptr<platform::RunningApplication>&)>;

    // The handler gets the running application of each notification; a notification without
    // one in its user information calls nothing.
    void observe(Event event, ApplicationHandler handler);
    void observe(const std::string& notificationName, std::function<void()> handler);

    // In registration order.
    const std::vector<platform::ObservationToken>& observers() const { return m_observers; }

    static const char* notificationName(Event event);

private:
    std::vector<platform::ObservationToken> m_observers;
};

} // namespace vantory
