#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Installs a main run loop on a virtual clock for as long as it lives, so timers and dates in
// a test move only when it advances the clock. On the way out a fresh virtual loop replaces it:
// work still queued on the old one may refer to objects of the test, and is dropped with it.
class VirtualMainLoop {
public:
    explicit VirtualMainLoop(double start = 1'800'000'000.0)
        : clock(std::make_shared<platform::VirtualClock>(start))
        , loop(std::make_shared<platform::RunLoop>(clock))
    {
        platform::RunLoop::setMain(loop);
    }
    ~VirtualMainLoop() { platform::RunLoop::setMain(std::make_shared<platform::RunLoop>(std::make_shared<platform::VirtualClock>())); }
    VirtualMainLoop(const VirtualMainLoop&) = delete;
    VirtualMainLoop& operator=(const VirtualMainLoop&) = delete;

    const std::shared_ptr<platform::VirtualClock> clock;
    const std::shared_ptr<platform::RunLoop> loop;
};

// A test case whose main run loop runs on a virtual clock (see VirtualMainLoop).
class VirtualClockTest : public ::testing::Test {
protected:
    VirtualMainLoop mainLoop;
};

} // namespace testsupport
