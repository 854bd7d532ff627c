#pragma once

#include <memory>

namespace platform {

// Wall-clock time in seconds since 1 January 1970 UTC. The run loop and everything that
// asks "what time is it" read one Clock, so tests can swap in a VirtualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isVirtual() const = 0;
};

class RealClock final : public Clock {
public:
    double now() const override;
    bool isVirtual() const override { return false; }
};

// Time that moves only when told to.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 1'800'000'000.0) : m_now(start) { }
    double now() const override { return m_now; }
    bool isVirtual() const override { return true; }
    void set(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

} // namespace platform
