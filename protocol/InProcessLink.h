#pragma once

#include "protocol/Link.h"

#include <functional>
#include <memory>
#include <string>

namespace protocol {

// The link when the system's model lives in the same process. The system answers requests
// synchronously through `serve`; events it pushes are queued and handed to the receiver from
// work scheduled with `schedule` (the process's run loop post), so they never arrive inside
// the call that caused them. Texts are passed as they would cross a socket.
class InProcessLink final : public Link, public std::enable_shared_from_this<InProcessLink> {
public:
    using Server = std::function<std::string(const std::string& request)>;
    using Scheduler = std::function<void(std::function<void()>)>;

    InProcessLink(Server serve, Scheduler schedule);

    base::Result<std::string> call(RequestId id, const std::string& request) override;
    base::Result<void> post(const std::string& request) override;
    void setEventReceiver(std::function<void(const std::string&)> receiver) override;
    bool isOpen() const override { return m_open; }
    void close() override;

    // System side: queues one event envelope for the process. Ignored once closed.
    void pushEvent(std::string event);

private:
    Server m_serve;
    Scheduler m_schedule;
    std::function<void(const std::string&)> m_receiver;
    bool m_open { true };
    bool m_serving { false };
};

} // namespace protocol
