#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

class VirtualRunLoopTest : public ::testing::Test {
protected:
    // Makes this loop the main one, which is how dispatchAfter(), called without a loop argument,
    // finds where to queue its work.
    void SetUp() override { RunLoop::setMain(loop); }
    // The main loop outlives a single test, so it is cleared here; otherwise later work could be
    // dispatched to this fixture's loop.
    void TearDown() override { RunLoop::setMain(nullptr); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Must stay declared below clock, because members are initialised in declaration order.
    // Sharing one clock lets a test read the very time the loop moves.
    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(clock);
    std::vector<std::string> fired;
};

// Stops a real-clock loop that fails to return by itself, so a fault fails the test instead
// of hanging the suite.
class Watchdog {
public:
    // The loop is captured by reference by the thread, so it has to outlive the watchdog.
    // Declaring the loop first in a test ensures that, as locals are destroyed in reverse order.
    explicit Watchdog(RunLoop& loop, std::chrono::seconds limit = std::chrono::seconds(10))
        : m_thread([this, &loop, limit] {
            std::unique_lock lock(m_mutex);
            // The predicate is checked before sleeping, so a finish() that ran before this thread
            // got here is still noticed. wait_for gives false only when the limit has passed with
            // m_finished still unset.
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                m_expired = true;
                loop.stop();
            }
        })
    {
    }
    // Covers tests that leave early or never call finish(): destroying a std::thread that is still
    // joinable would terminate the process.
    ~Watchdog() { finish(); }

    // Returns whether the watchdog had to step in.
    bool finish()
    {
        {
            // Setting the flag under the mutex keeps it from slipping in between the thread's
            // check and its sleep, where the notification would be lost.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // False on a second call, so the destructor can run after an explicit finish().
        if (m_thread.joinable())
            m_thread.join();
        // Read after the join, when the thread can no longer change it.
        return m_expired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished { false };
    std::atomic<bool> m_expired { false };
    // Declared last so that the mutex, condition variable and flags exist before the thread starts
    // using them.
    std::thread m_thread;
};

} // namespace

TEST_F(VirtualRunLoopTest, TimersFireInDeadlineOrderAndEqualDeadlinesInTheOrderSet)
{
    // Set in the order c, a1, b, a2, a3. The three timers at 0.1 must keep their relative order
    // although b was set between them.
    loop->after(0.3, [&] { fired.push_back("c"); });
    loop->after(0.1, [&] { fired.push_back("a1"); });
    loop->after(0.2, [&] { fired.push_back("b"); });
    loop->after(0.1, [&] { fired.push_back("a2"); });
    loop->after(0.1, [&] { fired.push_back("a3"); });

    loop->advance(1.0);

    EXPECT_EQ(fired, (std::vector<std::string> { "a1", "a2", "a3", "b", "c" }));
    EXPECT_FALSE(loop->hasPendingTimers());
}

TEST_F(VirtualRunLoopTest, TimerSeesTheClockAtItsDeadlineDuringAdvance)
{
    double start = clock->now();
    std::vector<double> seen;
    // One advance of 2.0 has to pause at 0.25 and at 0.75. If the clock jumped to the end before
    // calling back, both readings would be 2.0.
    loop->after(0.25, [&] { seen.push_back(clock->now() - start); });
    loop->after(0.75, [&] { seen.push_back(clock->now() - start); });

    loop->advance(2.0);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0], 0.25);
    EXPECT_DOUBLE_EQ(seen[1], 0.75);
    EXPECT_DOUBLE_EQ(clock->now() - start, 2.0);
}

TEST_F(VirtualRunLoopTest, DelayedWorkFiresAtItsDeadlineAndNotBefore)
{
    // Steps that add up to the delay, as a test walking towards a deadline would take them.
    struct Case {
        const char* name;
        double delay;
        // After these steps the count must still be 0. The list is empty for the zero and negative
        // delays, which leaves the check that dispatchAfter() runs nothing inside the call.
        std::vector<double> stepsBefore;
        // Brings the total up to the delay, give or take rounding: in doubles, ten additions of
        // 0.01 from zero end just below 0.1, yet the work must fire. The first row limits how
        // lenient the loop may be, as 0.099 is still too early for 0.1.
        double lastStep;
    } cases[] = {
        { "one step short, then the rest", 0.1, { 0.099 }, 0.001 },
        { "steps whose sum rounds below the deadline", 0.3, { 0.1, 0.1 }, 0.1 },
        { "many small steps", 0.1, { 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01 }, 0.01 },
        { "zero delay on the next turn", 0.0, {}, 0.0 },
        { "negative delay counts as zero", -5.0, {}, 0.0 },
        { "long delay", 47'304'000.0, { 47'303'999.5 }, 0.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock and loop for each row keep elapsed time and leftover work from reaching the
        // next one.
        auto fresh = std::make_shared<RunLoop>(std::make_shared<VirtualClock>());
        RunLoop::setMain(fresh);
        int count = 0;
        dispatchAfter(c.delay, [&] { ++count; });
        for (double step : c.stepsBefore)
            fresh->advance(step);
        EXPECT_EQ(count, 0);
        fresh->advance(c.lastStep);
        EXPECT_EQ(count, 1);
        // Well past the deadline the count stays at 1, so the work is not repeated.
        fresh->advance(10);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(VirtualRunLoopTest, CancelledTimerNeverFires)
{
    auto cancelled = loop->after(0.1, [&] { fired.push_back("cancelled"); });
    loop->after(0.1, [&] { fired.push_back("kept"); });
    // A timer may cancel one that is due at the same moment but set after it.
    TimerId later = 0;
    // Captures the id by reference because it is assigned only on the next statement, well before
    // advance() runs this callback. Cancelling must work even when the other timer is already due.
    loop->after(0.2, [&] { loop->cancel(later); fired.push_back("canceller"); });
    later = loop->after(0.2, [&] { fired.push_back("cancelled by timer"); });

    loop->cancel(cancelled);
    // Cancelling twice, or with an id that matches no pending timer, must leave the remaining
    // timers alone.
    loop->cancel(cancelled);
    loop->cancel(9999);
    loop->advance(1.0);

    EXPECT_EQ(fired, (std::vector<std::string> { "kept", "canceller" }));
}

TEST_F(VirtualRunLoopTest, WorkPostedDuringACallbackRunsOnALaterTurn)
{
    loop->post([&] {
        fired.push_back("outer begins");
        loop->post([&] { fired.push_back("posted"); });
        loop->after(0, [&] { fired.push_back("timer"); });
        fired.push_back("outer ends");
    });
    EXPECT_TRUE(fired.empty()) << "post must not run the work inside the call";

    // Counts callbacks run, including those queued meanwhile: the outer one, the posted one and
    // the zero-delay timer.
    EXPECT_EQ(loop->runUntilIdle(), 3u);

    EXPECT_EQ(fired, (std::vector<std::string> { "outer begins", "outer ends", "posted", "timer" }));
}

TEST_F(VirtualRunLoopTest, TimerSetByATimerDuringAdvanceFiresWithinTheSameAdvance)
{
    // Runs at 0.5, so the nested timers fall due at 1.0 and 2.5. The first lands exactly on the
    // end of the advance and still fires; the other stays pending.
    loop->after(0.5, [&] {
        fired.push_back("first");
        loop->after(0.5, [&] { fired.push_back("second"); });
        loop->after(2.0, [&] { fired.push_back("too late"); });
    });

    loop->advance(1.0);

    EXPECT_EQ(fired, (std::vector<std::string> { "first", "second" }));
    EXPECT_TRUE(loop->hasPendingTimers());
}

TEST_F(VirtualRunLoopTest, AdvancingByANegativeAmountNeverMovesTimeBack)
{
    double start = clock->now();
    loop->after(0.1, [&] { fired.push_back("timer"); });

    loop->advance(-1.0);

    EXPECT_EQ(clock->now(), start);
    // Fires after exactly the original delay, which shows that the negative step left no debt of
    // time to make up.
    loop->advance(0.1);
    EXPECT_EQ(fired, (std::vector<std::string> { "timer" }));
}

TEST_F(VirtualRunLoopTest, RunWithAVirtualClockJumpsFromDeadlineToDeadlineAndReturns)
{
    double start = clock->now();
    loop->after(30, [&] { fired.push_back("30"); });
    // The nested timer is set at 10 and due at 15, so it overtakes the one at 30 that was set
    // before it.
    loop->after(10, [&] { fired.push_back("10"); loop->after(5, [&] { fired.push_back("15"); }); });

    loop->run();

    EXPECT_EQ(fired, (std::vector<std::string> { "10", "15", "30" }));
    EXPECT_DOUBLE_EQ(clock->now() - start, 30);
}

TEST_F(VirtualRunLoopTest, SettingTheDateMovesNoTimerWhileAdvancingMovesTheDateToo)
{
    double start = clock->now();
    loop->after(10, [&] { fired.push_back("timer"); });

    // A day forward, as when the user sets the date: the timer is not due.
    clock->setDate(start + 86'400);
    // Runs whatever is due without moving the clock, so a timer tied to the date would fire here.
    loop->runUntilIdle();
    loop->advance(9.5);
    EXPECT_TRUE(fired.empty());
    // The date shows the day's jump plus the advance: 86400 + 9.5.
    EXPECT_DOUBLE_EQ(clock->now() - start, 86'409.5);

    // A day back: the timer still fires 10 seconds after it was set.
    clock->setDate(start);
    // Elapsed time is now 9.5 + 0.5 = 10, so the timer is due, while the date reads only 0.5 past
    // the start.
    loop->advance(0.5);
    EXPECT_EQ(fired, (std::vector<std::string> { "timer" }));
    EXPECT_DOUBLE_EQ(clock->now() - start, 0.5);
}

namespace {

// Real monotonic time under a calendar date that falls back a day at every reading, as if the
// system's date were being set backwards all the time.
class FallingDateClock final : public Clock {
public:
    double monotonicNow() const override { return m_real.monotonicNow(); }
    // Reading changes the value, hence the mutable member. A loop measuring its waits by this date
    // would see its deadlines move further away with each look.
    double now() const override { return m_date -= 86'400; }
    // Refuses to jump, so time passes only as the real clock runs.
    bool advanceTo(double) override { return false; }

private:
    RealClock m_real;
    mutable double m_date { 1'800'000'000.0 };
};

} // namespace

TEST(RealRunLoopTest, TimersFollowTheMonotonicClockNotTheDate)
{
    RunLoop loop(std::make_shared<FallingDateClock>());
    std::vector<std::string> fired;
    loop.after(0.01, [&] { fired.push_back("short"); });
    loop.after(0.02, [&] {
        fired.push_back("stop");
        loop.stop();
    });
    Watchdog watchdog(loop);

    loop.run();

    EXPECT_FALSE(watchdog.finish()) << "the timers waited for the date";
    EXPECT_EQ(fired, (std::vector<std::string> { "short", "stop" }));
}

TEST(RealRunLoopTest, RunReturnsAfterStopFromATimer)
{
    RunLoop loop;
    bool fired = false;
    loop.after(0.01, [&] {
        fired = true;
        loop.stop();
    });
    Watchdog watchdog(loop);

    loop.run();

    EXPECT_FALSE(watchdog.finish()) << "run() did not return by itself";
    EXPECT_TRUE(fired);
}

TEST(RealRunLoopTest, PostFromAnotherThreadWakesRun)
{
    RunLoop loop;
    std::thread::id ranOn;
    Watchdog watchdog(loop);
    // Posted from outside once run() is waiting with nothing to do and no timer to wake it.
    std::thread poster([&] {
        // May be queued before run() has begun or while it sleeps; either way the work must run on
        // the thread inside run(), not on the poster.
        loop.post([&] {
            ranOn = std::this_thread::get_id();
            loop.stop();
        });
    });

    loop.run();
    poster.join();

    EXPECT_FALSE(watchdog.finish()) << "run() was not woken by post()";
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RealRunLoopTest, StopFromAnotherThreadEndsARunWaitingForAFarTimer)
{
    RunLoop loop;
    loop.after(3600, [] {});
    std::promise<void> running;
    loop.post([&] { running.set_value(); });
    Watchdog watchdog(loop);
    std::thread stopper([&] {
        running.get_future().wait();
        loop.stop();
    });

    loop.run();
    stopper.join();

    EXPECT_FALSE(watchdog.finish()) << "run() kept waiting for its timer after stop()";
}

// A descriptor that becomes readable while run() sleeps wakes it; once unwatched, the same
// descriptor, still readable, calls nothing more.
TEST(RealRunLoopTest, WatchedDescriptorWakesRunAndUnwatchStopsItsCalls)
{
    RunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int calls = 0;
    WatchId watch = 0;
    // The handler needs its own id to unwatch itself. Capturing by reference works because the
    // assignment is done before run() can call it.
    watch = loop.watchReadable(pipeEnds[0], [&] {
        ++calls;
        loop.unwatch(watch);
        // Nothing is read: a watch that were still registered would be called on every turn.
        loop.after(0.05, [&] { loop.stop(); });
    });
    Watchdog watchdog(loop);
    std::thread writer([&] {
        // Gives run() time to fall asleep first, so that the byte has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    });

    loop.run();
    writer.join();

    EXPECT_FALSE(watchdog.finish()) << "run() was not woken by its descriptor";
    EXPECT_EQ(calls, 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(RealRunLoopTest, HangUpOfAWatchedDescriptorCallsItsHandler)
{
    RunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    bool called = false;
    // No byte was ever written: with the only write end closed, the hang-up alone must trigger the
    // handler.
    auto watch = loop.watchReadable(pipeEnds[0], [&] {
        called = true;
        loop.stop();
    });
    Watchdog watchdog(loop);

    loop.run();

    EXPECT_FALSE(watchdog.finish());
    EXPECT_TRUE(called);
    // Unwatched before the descriptor is closed, so the loop never holds a number the system could
    // hand out again.
    loop.unwatch(watch);
    ::close(pipeEnds[0]);
}

// Two timers that each set the other again at once, as two waits for "the next deadline" do
// when each is the other's next deadline: a turn runs each once and returns.
TEST_F(VirtualRunLoopTest, ATurnRunsOnlyTheTimersThatWereDueWhenItBegan)
{
    // They give up after many rounds, so that a turn without the limit fails instead of hanging.
    int fires = 0;
    std::function<void()> ping;
    std::function<void()> pong;
    ping = [&] {
        if (++fires < 1000)
            loop->after(0, pong);
    };
    pong = [&] {
        if (++fires < 1000)
            loop->after(0, ping);
    };
    loop->after(0, ping);
    loop->after(0, pong);

    EXPECT_EQ(loop->runTurn(), 2u);
    EXPECT_EQ(fires, 2);
    EXPECT_TRUE(loop->hasRunnableWork()) << "the timers they set wait for the next turn";
    EXPECT_EQ(loop->runTurn(), 2u);
    EXPECT_EQ(fires, 4);

    // Work posted during the turn still runs in it, after what posted it.
    std::vector<std::string> order;
    RunLoop quiet(clock);
    quiet.post([&] { order.push_back("posted"); quiet.post([&] { order.push_back("posted by it"); }); });
    quiet.after(0, [&] { order.push_back("timer"); });
    EXPECT_EQ(quiet.runTurn(), 3u);
    EXPECT_EQ(order, (std::vector<std::string> { "posted", "posted by it", "timer" }));
    EXPECT_FALSE(quiet.hasRunnableWork());
}

// The same pair of timers on a real loop never keeps a readable descriptor unread. The pair
// gives up after many rounds, so that a loop without the guarantee fails instead of hanging.
TEST(RealRunLoopTest, TimersThatKeepComingDueCannotStarveAReadableDescriptor)
{
    RunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    constexpr int giveUp = 200'000;
    int rounds = 0;
    std::optional<int> roundsWhenRead;
    std::function<void()> ping;
    std::function<void()> pong;
    ping = [&] {
        if (++rounds < giveUp)
            loop.after(0, pong);
    };
    pong = [&] {
        if (++rounds < giveUp)
            loop.after(0, ping);
    };
    loop.after(0, ping);
    loop.after(0, pong);
    WatchId watch = 0;
    watch = loop.watchReadable(pipeEnds[0], [&] {
        char byte;
        [[maybe_unused]] auto count = ::read(pipeEnds[0], &byte, 1);
        roundsWhenRead = rounds;
        loop.unwatch(watch);
        loop.stop();
    });
    Watchdog watchdog(loop);

    loop.run();

    EXPECT_FALSE(watchdog.finish());
    ASSERT_TRUE(roundsWhenRead);
    EXPECT_LT(*roundsWhenRead, giveUp) << "the descriptor was read only once the timers had stopped";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// A process's last loop goes at exit with timers, posted work and watches still in it; what
// they hold may reach the loop from its destructor (a recogniser cancels its timer, a link
// unwatches its socket or posts a last word).
TEST(RealRunLoopTest, WhatALoopStillHoldsMayReachItAsTheLoopGoes)
{
    auto loop = std::make_shared<RunLoop>();
    struct ReachesBack {
        explicit ReachesBack(RunLoop& reached)
            : loop(reached) { }
        RunLoop& loop;
        ~ReachesBack()
        {
            loop.post([] {});
            loop.cancel(loop.after(1, [] {}));
            loop.unwatch(loop.watchReadable(STDIN_FILENO, [] {}));
        }
    };
    auto timerCapture = std::make_shared<ReachesBack>(*loop);
    auto postCapture = std::make_shared<ReachesBack>(*loop);
    auto watchCapture = std::make_shared<ReachesBack>(*loop);
    loop->after(60, [timerCapture] {});
    loop->post([postCapture] {});
    loop->watchReadable(STDIN_FILENO, [watchCapture] {});
    timerCapture.reset();
    postCapture.reset();
    watchCapture.reset();
    loop.reset();
}
