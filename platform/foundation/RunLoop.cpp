#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform {

double RealClock::monotonicNow() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::now() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {
// Deadlines are seconds in doubles, so a deadline reached by several steps of advance() can land
// a rounding error short of its timer. A timer
// is due once the clock is this close to its deadline.
constexpr double deadlineSlack = 1e-5;

std::shared_ptr<RunLoop>& mainLoopSlot()
{
    static std::shared_ptr<RunLoop> loop;
    return loop;
}
}

RunLoop::RunLoop() : RunLoop(std::make_shared<RealClock>()) { }

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) { }

RunLoop& RunLoop::main()
{
    auto& slot = mainLoopSlot();
    if (!slot)
        slot = std::make_shared<RunLoop>();
    return *slot;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop)
{
    mainLoopSlot() = std::move(loop);
}

void RunLoop::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(work));
    }
    m_wake.notify_all();
}

TimerId RunLoop::after(double seconds, std::function<void()> work)
{
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        double deadline = m_clock->monotonicNow() + (seconds > 0 ? seconds : 0);
        m_timers.emplace(std::pair { deadline, id }, std::move(work));
        m_deadlines.emplace(id, deadline);
        ++m_timerGeneration;
    }
    m_wake.notify_all();
    return id;
}

void RunLoop::cancel(TimerId timer)
{
    std::lock_guard lock(m_mutex);
    auto it = m_deadlines.find(timer);
    if (it == m_deadlines.end())
        return;
    m_timers.erase({ it->second, timer });
    m_deadlines.erase(it);
}

bool RunLoop::hasPendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return !m_timers.empty();
}

std::optional<double> RunLoop::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return std::nullopt;
    return m_timers.begin()->first.first;
}

// Runs one posted item, or else one due timer. Work runs outside the lock so it may post.
bool RunLoop::runOne()
{
    std::function<void()> work;
    {
        std::lock_guard lock(m_mutex);
        if (!m_posted.empty()) {
            work = std::move(m_posted.front());
            m_posted.pop_front();
        } else if (!m_timers.empty() && m_timers.begin()->first.first <= m_clock->monotonicNow() + deadlineSlack) {
            auto first = m_timers.begin();
            work = std::move(first->second);
            m_deadlines.erase(first->first.second);
            m_timers.erase(first);
        }
    }
    if (!work)
        return false;
    work();
    return true;
}

std::size_t RunLoop::runUntilIdle()
{
    std::size_t count = 0;
    while (runOne())
        ++count;
    return count;
}

void RunLoop::advance(double seconds)
{
    runUntilIdle();
    // Time never runs backwards, whatever the caller asks (a negative or NaN step).
    if (!(seconds > 0))
        return;
    double target = m_clock->monotonicNow() + seconds;
    while (true) {
        auto deadline = nextDeadline();
        if (!deadline || *deadline > target + deadlineSlack)
            break;
        if (!m_clock->advanceTo(std::min(*deadline, target)))
            return;
        runUntilIdle();
    }
    m_clock->advanceTo(target);
    runUntilIdle();
}

void RunLoop::run()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    while (true) {
        runUntilIdle();
        std::unique_lock lock(m_mutex);
        if (m_stopped)
            return;
        if (!m_posted.empty())
            continue;
        std::optional<double> deadline;
        if (!m_timers.empty())
            deadline = m_timers.begin()->first.first;
        // A clock that moves when told to jumps to the next deadline; with no deadline left it
        // has nothing to wait for, and the run is over (asking it to reach the present moves
        // nothing, and only says which kind of clock it is).
        if (!deadline) {
            if (m_clock->advanceTo(m_clock->monotonicNow()))
                return;
        } else if (m_clock->advanceTo(*deadline)) {
            continue;
        }
        auto generation = m_timerGeneration;
        auto woken = [&] { return m_stopped || !m_posted.empty() || m_timerGeneration != generation; };
        // Waits are capped so a far (or infinite) deadline cannot overflow the wait's duration;
        // the loop simply looks again.
        if (deadline)
            m_wake.wait_for(lock, std::chrono::duration<double>(std::clamp(*deadline - m_clock->monotonicNow(), 0.0, 3600.0)), woken);
        else
            m_wake.wait(lock, woken);
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

} // namespace platform
