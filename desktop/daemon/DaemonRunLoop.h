#pragma once

#include "desktop/daemon/Asio.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace desktop {

// The run loop's implementation in the daemon: the io_context that waits on the sockets, the
// children and the Preferences folder drives the platform run loop's turns as well, so the
// system's posted work, its timers and its watched descriptors run among the daemon's own
// events on one thread. A turn runs after each of the daemon's events (turn()) and whenever the
// loop has work, a deadline or a ready descriptor; what a turn leaves runnable waits behind the
// io_context's ready handlers, so timers that keep coming due cannot keep a socket unread.
class DaemonRunLoop final : public platform::RunLoopImplementation {
public:
    explicit DaemonRunLoop(boost::asio::io_context& context);
    ~DaemonRunLoop() override;
    DaemonRunLoop(const DaemonRunLoop&) = delete;
    DaemonRunLoop& operator=(const DaemonRunLoop&) = delete;

    // Called after every turn, with the loop's work of that turn done.
    void setAfterTurn(std::function<void()> afterTurn) { m_afterTurn = std::move(afterTurn); }
    // One turn now, then the next one is scheduled. A turn asked for inside one is that one.
    void turn();

    // Runs the io_context until the loop is stopped.
    void run() override;
    void wake() override;
    void unwatched(platform::WatchId watch) override;

private:
    // Looks at the loop: sets the io_context's timer to its next turn and waits on the
    // descriptors it watches.
    void schedule();
    void waitOn(platform::WatchId watch, int descriptor);

    boost::asio::io_context& m_context;
    boost::asio::steady_timer m_timer;
    std::map<platform::WatchId, std::unique_ptr<boost::asio::posix::stream_descriptor>> m_watches;
    std::function<void()> m_afterTurn;
    bool m_turning { false };
    bool m_running { false };
    // Set while a wake's look at the loop is posted, so that a burst of posts costs one.
    std::atomic<bool> m_wakePosted { false };
    // What the io_context's handlers hold: they do nothing once the loop has gone.
    std::shared_ptr<DaemonRunLoop*> m_alive;
};

} // namespace desktop
