#pragma once

#include <memory>

namespace platform {

// The two times a process reads, from one object so that tests can swap in a VirtualClock:
// - monotonicNow(): seconds on a clock that never jumps (from an arbitrary origin), for
//   timers and durations; setting the system date does not move it;
// - now(): the calendar time in seconds since 1 January 1970 UTC, for dates (launch and
//   activation times, the build time).
class Clock {
public:
    virtual ~Clock() = default;
    virtual double monotonicNow() const = 0;
    virtual double now() const = 0;

    // Moves the clock itself until monotonicNow() reaches `monotonicTime`, and says whether it
    // could. A clock that follows real time cannot, and whoever waits for that time must sleep.
    virtual bool advanceTo(double monotonicTime) = 0;
};

class RealClock final : public Clock {
public:
    double monotonicNow() const override;
    double now() const override;
    bool advanceTo(double) override { return false; }
};

// Time that moves only when told to. Both times move together, except when a test sets the
// date the way a user changes the system's.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 1'800'000'000.0)
        : m_date(start) { }
    double monotonicNow() const override { return m_monotonic; }
    double now() const override { return m_date; }
    bool advanceTo(double monotonicTime) override
    {
        if (monotonicTime > m_monotonic)
            advance(monotonicTime - m_monotonic);
        return true;
    }

    void advance(double seconds)
    {
        // Never backwards, whatever the step (a negative or NaN one).
        if (!(seconds > 0))
            return;
        m_monotonic += seconds;
        m_date += seconds;
    }
    // The calendar date only; timers keep their time.
    void setDate(double seconds) { m_date = seconds; }

private:
    double m_monotonic { 0 };
    double m_date;
};

} // namespace platform
