#include "desktop/daemon/DaemonRunLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace desktop;

namespace {

// A run loop whose turns the io_context drives, as in the daemon. The io_context runs for at
// most a few seconds, so that a loop that never gets there fails instead of hanging the suite.
class DaemonRunLoopTest : public ::testing::Test {
protected:
    DaemonRunLoopTest()
    {
        auto implementation = std::make_unique<DaemonRunLoop>(context);
        driver = implementation.get();
        loop = std::make_shared<platform::RunLoop>(std::make_shared<platform::RealClock>(), std::move(implementation));
    }

    // Runs the io_context until `done` or the time limit; returns whether `done` came.
    bool runUntil(const std::function<bool()>& done)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            context.restart();
            context.run_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    struct Pipe {
        Pipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
        ~Pipe()
        {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        std::array<int, 2> ends {};
    };

    boost::asio::io_context context;
    DaemonRunLoop* driver { nullptr };
    std::shared_ptr<platform::RunLoop> loop;
};

} // namespace

// Nobody pumps the loop: posting and setting timers is enough for the io_context to run them,
// in the loop's order, and the daemon's after-turn work follows each turn.
TEST_F(DaemonRunLoopTest, PostedWorkAndTimersRunOnTheIoContextWithoutBeingPumped)
{
    std::vector<std::string> order;
    int turnsSeen = 0;
    driver->setAfterTurn([&] { ++turnsSeen; });
    loop->after(0.04, [&] { order.push_back("later"); });
    loop->after(0.02, [&] { order.push_back("sooner"); });
    loop->post([&] { order.push_back("posted"); });

    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string> { "posted", "sooner", "later" }));
    EXPECT_GE(turnsSeen, 3) << "one turn for the posted work and one for each timer";
    EXPECT_FALSE(loop->hasPendingTimers());
}

// The daemon ends each of its events with a turn: what the event posted on the loop has run,
// and the after-turn work has seen it, before the io_context's next event is handled.
TEST_F(DaemonRunLoopTest, ATurnAfterAnEventRunsItsWorkBeforeTheNextEvent)
{
    std::vector<std::string> order;
    driver->setAfterTurn([&] { order.push_back("after turn"); });
    boost::asio::post(context, [&] {
        order.push_back("event");
        loop->post([&] { order.push_back("posted by the event"); });
        driver->turn();
    });
    boost::asio::post(context, [&] { order.push_back("next event"); });

    ASSERT_TRUE(runUntil([&] { return order.size() >= 4; }));
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
        (std::vector<std::string> { "event", "posted by the event", "after turn", "next event" }));
}

TEST_F(DaemonRunLoopTest, PostFromAnotherThreadRunsOnTheIoContextsThread)
{
    std::optional<std::thread::id> ranOn;
    std::thread poster([&] { loop->post([&] { ranOn = std::this_thread::get_id(); }); });
    poster.join();

    ASSERT_TRUE(runUntil([&] { return ranOn.has_value(); }));
    EXPECT_EQ(*ranOn, std::this_thread::get_id());
}

TEST_F(DaemonRunLoopTest, RunReturnsAfterStopFromATimer)
{
    bool fired = false;
    loop->after(0.01, [&] {
        fired = true;
        loop->stop();
    });
    // Stops a run that does not end by itself.
    boost::asio::steady_timer limit(context, std::chrono::seconds(10));
    limit.async_wait([&](const boost::system::error_code& error) {
        if (!error)
            context.stop();
    });
    auto began = std::chrono::steady_clock::now();

    loop->run();

    EXPECT_TRUE(fired);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << "the run ended only at the time limit";
}

// Two timers that each set the other again at once never keep a readable descriptor unread,
// whether the daemon waits on it with Asio or watches it through the run loop. The pair gives
// up after many rounds, so that a loop without the guarantee fails instead of hanging.
TEST_F(DaemonRunLoopTest, TimersThatKeepComingDueCannotStarveAReadableDescriptor)
{
    for (bool throughTheRunLoop : { false, true }) {
        SCOPED_TRACE(throughTheRunLoop ? "watched through the run loop" : "waited on by Asio");
        Pipe pipe;
        constexpr int giveUp = 200'000;
        int rounds = 0;
        std::optional<int> roundsWhenRead;
        std::function<void()> ping;
        std::function<void()> pong;
        // The descriptor becomes readable once the timers are under way.
        ping = [&] {
            if (rounds == 100) {
                EXPECT_EQ(::write(pipe.ends[1], "x", 1), 1);
            }
            if (++rounds < giveUp)
                loop->after(0, pong);
        };
        pong = [&] {
            if (++rounds < giveUp)
                loop->after(0, ping);
        };
        loop->after(0, ping);
        loop->after(0, pong);

        boost::asio::posix::stream_descriptor asioEnd(context);
        platform::WatchId watch = 0;
        if (throughTheRunLoop) {
            watch = loop->watchReadable(pipe.ends[0], [&] {
                roundsWhenRead = rounds;
                loop->unwatch(watch);
            });
        } else {
            asioEnd.assign(::dup(pipe.ends[0]));
            asioEnd.async_wait(boost::asio::posix::stream_descriptor::wait_read, [&](const boost::system::error_code& error) {
                if (!error)
                    roundsWhenRead = rounds;
            });
        }

        ASSERT_TRUE(runUntil([&] { return roundsWhenRead.has_value(); }));
        EXPECT_LT(*roundsWhenRead, giveUp) << "the descriptor was read only once the timers had stopped";
        // The pair stops before the next case.
        rounds = giveUp;
        ASSERT_TRUE(runUntil([&] { return !loop->hasPendingTimers(); }));
    }
}

// A descriptor stays its watcher's: unwatching lets go of it without closing it, and its
// handler is not called again however often it is readable.
TEST_F(DaemonRunLoopTest, UnwatchedDescriptorIsNeitherCalledNorClosed)
{
    Pipe pipe;
    int calls = 0;
    platform::WatchId watch = 0;
    watch = loop->watchReadable(pipe.ends[0], [&] {
        ++calls;
        loop->unwatch(watch);
    });
    ASSERT_EQ(::write(pipe.ends[1], "x", 1), 1);
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));

    // Still readable (the byte was never read); a timer well later shows the loop went on.
    bool later = false;
    loop->after(0.1, [&] { later = true; });
    ASSERT_TRUE(runUntil([&] { return later; }));

    EXPECT_EQ(calls, 1);
    EXPECT_NE(::fcntl(pipe.ends[0], F_GETFD), -1) << "the run loop closed a descriptor it was only watching";
}
