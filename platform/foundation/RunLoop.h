#pragma once

#include "platform/foundation/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

using TimerId = std::uint64_t;
using WatchId = std::uint64_t;

// The one run loop of a process. Work posted to it runs on a later turn, never inside the
// call that posted it; timers fire when the loop's monotonic clock reaches their deadline, so
// changing the system date moves none of them. With a virtual clock nothing waits: tests call
// runUntilIdle() and advance().
class RunLoop {
public:
    RunLoop();
    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    static RunLoop& main();
    // Replaces the process's main loop (tests start each case with a fresh one).
    static void setMain(std::shared_ptr<RunLoop> loop);

    Clock& clock() { return *m_clock; }
    // The calendar time (seconds since 1970): what dates are made from. Timers do not follow it.
    double now() const { return m_clock->now(); }
    // The time that timers follow.
    double monotonicNow() const { return m_clock->monotonicNow(); }

    // Thread-safe: may be called from any thread, wakes a waiting run().
    void post(std::function<void()> work);

    // Runs work once the clock has moved on by `seconds` (at the earliest on the next turn).
    TimerId after(double seconds, std::function<void()> work);
    void cancel(TimerId timer);
    bool hasPendingTimers() const;

    // Calls `handler` on a turn of run() whenever `descriptor` is readable or has hung up, until
    // unwatch(). The loop sleeps in poll() on its watched descriptors, so a process waiting for
    // its socket costs nothing. The descriptor stays the caller's; unwatch it before closing.
    WatchId watchReadable(int descriptor, std::function<void()> handler);
    void unwatch(WatchId watch);

    // The next timer's deadline on the monotonic clock, if any: for a loop that another event
    // loop drives with runUntilIdle().
    std::optional<double> nextDeadline() const;

    // Runs posted work and due timers until nothing more is runnable at the current time.
    // Returns how many items ran.
    std::size_t runUntilIdle();
    // Runs one turn: posted work (with what it posts), then the timers that were due when the
    // turn began and were set before it. A timer set or coming due during the turn waits for
    // the next one, so a loop driven by turns looks at its descriptors in between, however
    // often timers come due. Returns how many items ran.
    std::size_t runTurn();
    // Whether posted work or a due timer is waiting.
    bool hasRunnableWork() const;

    // Virtual clock: moves time forward by `seconds`, firing due timers in deadline order with
    // the clock set to each deadline, and running whatever they post. A real clock cannot be
    // moved: this only runs what is already due.
    void advance(double seconds);

    // Runs until stop(). With a real clock it sleeps until the next timer or post; with a
    // virtual clock it jumps to the next deadline, and returns when nothing is left.
    void run();
    void stop();

private:
    bool runOne(std::optional<TimerId> before, double now);
    void wake();
    // Sleeps in poll() until a watched descriptor is ready, work is posted or `deadline` passes,
    // then runs the handlers of the ready descriptors. Called without the lock held.
    void waitForEvents(std::optional<double> deadline);

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    // Ordered by (deadline, id) so equal deadlines fire in the order they were set.
    std::map<std::pair<double, TimerId>, std::function<void()>> m_timers;
    std::map<TimerId, double> m_deadlines;
    TimerId m_nextTimer { 1 };
    bool m_stopped { false };
    // Written by post(), after() and stop() to end a poll() early.
    int m_wakeDescriptor { -1 };
    std::map<WatchId, std::pair<int, std::function<void()>>> m_watches;
    WatchId m_nextWatch { 1 };
};

// "Run this after N seconds on the main queue."
inline TimerId dispatchAfter(double seconds, std::function<void()> work)
{
    return RunLoop::main().after(seconds, std::move(work));
}

inline void dispatchAsyncMain(std::function<void()> work)
{
    RunLoop::main().post(std::move(work));
}

} // namespace platform
