#pragma once

#include "platform/foundation/Forward.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/Forward.h"
#include "protocol/Link.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The link to the desktop daemon over its Unix-domain socket: one envelope text per line. A
// call writes its request and reads until its reply comes; events read meanwhile, or when the
// socket becomes readable while the main run loop sleeps (the loop watches the socket), are
// queued and handed to the receiver on a later turn of the main run loop, in order.
//
// Two kinds of event are the link's own: connection.settle, answered once the turn that
// delivers it, what was posted before it and the timers due within a second have run, and preferences.changed, which makes the
// standard user defaults read their file again. When the daemon goes, the process hears a
// terminate request that is not a question, as an application does when its window server
// goes away.
class SocketLink final : public protocol::Link, public std::enable_shared_from_this<SocketLink> {
public:
    // Connects and says hello, with the launch token when the system started this process.
    static Result<std::shared_ptr<SocketLink>> connect(const std::string& socketPath, const std::optional<std::string>& launchToken);
    ~SocketLink() override;

    Result<std::string> call(protocol::RequestId id, const std::string& request) override;
    Result<void> post(const std::string& request) override;
    void setEventReceiver(std::function<void(const std::string&)> receiver) override;
    bool isOpen() const override { return m_descriptor >= 0; }
    void close() override;

    // The pid the system knows this process by.
    protocol::ProcessId processIdentifier() const { return m_processIdentifier; }

private:
    explicit SocketLink(int descriptor);
    void watch();
    Result<void> writeLine(const std::string& text);
    // One read; false when the socket closed or failed.
    bool readSome();
    // Takes whole lines off the buffer: events are queued; the reply with `awaited` is returned.
    std::optional<std::string> takeLines(std::optional<protocol::RequestId> awaited);
    void hangUp();
    void scheduleDelivery();
    void deliver();
    void answerSettle(std::uint64_t round);
    void finishSettle();

    int m_descriptor { -1 };
    std::optional<WatchId> m_watch;
    std::string m_incoming;
    std::deque<std::string> m_events;
    std::function<void(const std::string&)> m_receiver;
    bool m_deliveryScheduled { false };
    protocol::ProcessId m_processIdentifier { 0 };
    // The settle round to answer, and the one timer that waits for the process's own timers.
    std::uint64_t m_settleRound { 0 };
    std::optional<TimerId> m_settleTimer;
};

// The socket that the environment names: $VANTORY_SOCKET, else the daemon's socket under an
// explicitly set $VANTORY_ROOT when there is one. Nothing when neither names a socket.
std::optional<std::string> socketPathFromEnvironment();
// A socket link to it, taking (and removing from the environment) the launch token, so that
// the programs this process starts do not pass for it; nullptr without a socket or when it
// cannot connect.
std::shared_ptr<protocol::Link> socketLinkFromEnvironment();

} // namespace platform
