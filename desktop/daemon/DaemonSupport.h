#pragma once

#include <algorithm>
#include <chrono>

// Small helpers that the daemon's files share.
namespace desktop::daemon {

// A delay as the clock's duration: never negative, and no longer than the clock can count
// (a longer one is cut to that, never wrapped round to a short one).
inline std::chrono::steady_clock::duration seconds(double value)
{
    using Clock = std::chrono::steady_clock;
    constexpr double longest = std::chrono::duration<double>(Clock::duration::max()).count() / 2;
    if (!(value > 0))
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(value, longest)));
}

} // namespace desktop::daemon
