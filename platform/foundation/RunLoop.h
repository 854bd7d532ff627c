#pragma once

#include "platform/foundation/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

using TimerId = std::uint64_t;
using WatchId = std::uint64_t;

class RunLoop;

// How a run loop waits, and who drives its turns. The loop keeps the posted work, the timers and
// the watched descriptors; its implementation sleeps until one of them needs a turn and runs it.
// PollRunLoopImplementation sleeps in poll() (every application); VirtualRunLoopImplementation
// never sleeps and moves a virtual clock to the next deadline instead (tests); the daemon
// installs one that its io_context drives, so the same timers run among its own events.
class RunLoopImplementation {
public:
    virtual ~RunLoopImplementation() = default;

    // Runs turns of the loop until it is stopped (with a clock that moves when told to, until
    // nothing is left).
    virtual void run() = 0;
    // From any thread: the loop has something new for its implementation to look at (work
    // posted, a timer set, a descriptor watched or unwatched, a stop asked for).
    virtual void wake() = 0;
    // On the loop's thread, inside unwatch(): the descriptor may be closed once this returns.
    virtual void unwatched(WatchId) { }

protected:
    RunLoop& loop() { return *m_loop; }

private:
    friend class RunLoop;
    RunLoop* m_loop { nullptr };
};

// Sleeps in poll() on the loop's watched descriptors and an eventfd that wake() writes.
class PollRunLoopImplementation final : public RunLoopImplementation {
public:
    PollRunLoopImplementation();
    ~PollRunLoopImplementation() override;
    PollRunLoopImplementation(const PollRunLoopImplementation&) = delete;
    PollRunLoopImplementation& operator=(const PollRunLoopImplementation&) = delete;

    void run() override;
    void wake() override;

private:
    int m_wakeDescriptor { -1 };
};

// For a clock that moves when told to: run() jumps from deadline to deadline and returns once
// nothing is left; watched descriptors are looked at between turns, never waited for.
class VirtualRunLoopImplementation final : public RunLoopImplementation {
public:
    void run() override;
    void wake() override { }
};

// The one run loop of a process. Work posted to it runs on a later turn, never inside the
// call that posted it; timers fire when the loop's monotonic clock reaches their deadline, so
// changing the system date moves none of them. With a virtual clock nothing waits: tests call
// runUntilIdle() and advance(). Whatever implementation drives it, the turns are the same.
class RunLoop {
public:
    RunLoop();
    // The virtual implementation for a clock that moves when told to, else the poll one.
    explicit RunLoop(std::shared_ptr<Clock> clock);
    RunLoop(std::shared_ptr<Clock> clock, std::unique_ptr<RunLoopImplementation> implementation);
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
    // its socket costs nothing. The descriptor stays the caller's; unwatch it (on the loop's
    // thread) before closing.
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

    // Runs until stop(), as its implementation drives it. With a real clock the poll one sleeps
    // until the next timer or post; with a virtual clock it jumps to the next deadline, and
    // returns when nothing is left.
    void run();
    void stop();

    // For implementations: whether stop() was asked since run() began (run() clears it), the
    // descriptors watched now, and the call of one that is ready (none once it is unwatched).
    bool isStopped() const;
    void clearStop();
    std::vector<std::pair<WatchId, int>> watchedDescriptors() const;
    void descriptorReady(WatchId watch);

private:
    bool runOne(std::optional<TimerId> before, double now);
    void wake();

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    // Ordered by (deadline, id) so equal deadlines fire in the order they were set.
    std::map<std::pair<double, TimerId>, std::function<void()>> m_timers;
    std::map<TimerId, double> m_deadlines;
    TimerId m_nextTimer { 1 };
    bool m_stopped { false };
    std::map<WatchId, std::pair<int, std::function<void()>>> m_watches;
    WatchId m_nextWatch { 1 };
    // Last: told by post(), after(), the watches and stop(), it goes before what it looks at.
    std::unique_ptr<RunLoopImplementation> m_implementation;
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
