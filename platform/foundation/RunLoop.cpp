#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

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
} // namespace

RunLoop::RunLoop()
    : RunLoop(std::make_shared<RealClock>()) { }

namespace {
std::unique_ptr<RunLoopImplementation> implementationFor(Clock& clock)
{
    // Asking a clock to reach the present moves nothing, and only says which kind it is.
    if (clock.advanceTo(clock.monotonicNow()))
        return std::make_unique<VirtualRunLoopImplementation>();
    return std::make_unique<PollRunLoopImplementation>();
}
} // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : RunLoop(clock, implementationFor(*clock)) { }

RunLoop::RunLoop(std::shared_ptr<Clock> clock, std::unique_ptr<RunLoopImplementation> implementation)
    : m_clock(std::move(clock))
    , m_implementation(std::move(implementation))
{
    m_implementation->m_loop = this;
}

RunLoop::~RunLoop()
{
    // What the loop still holds may reach back into it as it goes (an owner cancels its timer, a
    // closure's capture posts or unwatches), so it goes first, while the loop is whole, and so
    // does whatever that posts in turn.
    for (;;) {
        decltype(m_posted) posted;
        decltype(m_timers) timers;
        decltype(m_watches) watches;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty() && m_timers.empty() && m_watches.empty())
                break;
            posted.swap(m_posted);
            timers.swap(m_timers);
            m_deadlines.clear();
            watches.swap(m_watches);
        }
    }
}

void RunLoop::wake()
{
    m_implementation->wake();
}

WatchId RunLoop::watchReadable(int descriptor, std::function<void()> handler)
{
    WatchId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextWatch++;
        m_watches.emplace(id, std::pair { descriptor, std::move(handler) });
    }
    wake();
    return id;
}

void RunLoop::unwatch(WatchId watch)
{
    {
        std::lock_guard lock(m_mutex);
        m_watches.erase(watch);
    }
    m_implementation->unwatched(watch);
    wake();
}

std::vector<std::pair<WatchId, int>> RunLoop::watchedDescriptors() const
{
    std::vector<std::pair<WatchId, int>> watched;
    std::lock_guard lock(m_mutex);
    for (const auto& [id, watch] : m_watches)
        watched.emplace_back(id, watch.first);
    return watched;
}

void RunLoop::descriptorReady(WatchId watch)
{
    // A handler may unwatch itself or another watch; only those still registered run.
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_watches.find(watch);
        if (found == m_watches.end())
            return;
        handler = found->second.second;
    }
    handler();
}

bool RunLoop::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void RunLoop::clearStop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

PollRunLoopImplementation::PollRunLoopImplementation()
    : m_wakeDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PollRunLoopImplementation::~PollRunLoopImplementation()
{
    if (m_wakeDescriptor >= 0)
        ::close(m_wakeDescriptor);
}

void PollRunLoopImplementation::wake()
{
    std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can go wrong here worth reporting.
    [[maybe_unused]] auto written = ::write(m_wakeDescriptor, &one, sizeof one);
}

namespace {

// Waits in poll() up to `timeout` milliseconds (-1: without end) for the loop's watched
// descriptors and `wakeDescriptor` (when there is one), then runs the handlers of the ready ones.
void pollDescriptors(RunLoop& loop, int wakeDescriptor, int timeout)
{
    std::vector<pollfd> descriptors;
    if (wakeDescriptor >= 0)
        descriptors.push_back({ wakeDescriptor, POLLIN, 0 });
    std::size_t first = descriptors.size();
    auto watches = loop.watchedDescriptors();
    for (const auto& [id, descriptor] : watches)
        descriptors.push_back({ descriptor, POLLIN, 0 });
    if (descriptors.empty())
        return;
    int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
    if (ready <= 0)
        return;
    if (first > 0 && descriptors[0].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto drained = ::read(wakeDescriptor, &count, sizeof count);
    }
    for (std::size_t index = first; index < descriptors.size(); ++index) {
        if (descriptors[index].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            loop.descriptorReady(watches[index - first].first);
    }
}

} // namespace

void PollRunLoopImplementation::run()
{
    auto& loop = this->loop();
    while (true) {
        loop.runTurn();
        if (loop.isStopped())
            return;
        // What the turn left runnable runs on the next one, once the descriptors have been
        // looked at: timers that keep coming due cannot keep a readable socket unread.
        int timeout = 0;
        if (!loop.hasRunnableWork()) {
            timeout = -1;
            // Capped so a far deadline cannot overflow the timeout; the loop looks again.
            if (auto deadline = loop.nextDeadline()) {
                double seconds = std::clamp(*deadline - loop.monotonicNow(), 0.0, 3600.0);
                timeout = static_cast<int>(std::ceil(seconds * 1000));
            }
        }
        pollDescriptors(loop, m_wakeDescriptor, timeout);
    }
}

void VirtualRunLoopImplementation::run()
{
    auto& loop = this->loop();
    while (true) {
        loop.runTurn();
        if (loop.isStopped())
            return;
        if (loop.hasRunnableWork()) {
            pollDescriptors(loop, -1, 0);
            continue;
        }
        // Nothing is due: the clock jumps to the next deadline; with none left, the run is over.
        auto deadline = loop.nextDeadline();
        if (!deadline)
            return;
        loop.clock().advanceTo(*deadline);
    }
}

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
    wake();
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
    }
    wake();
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

// Runs one posted item, or else one due timer: due at `now` and, with `before`, set before
// that timer id. Work runs outside the lock so it may post.
bool RunLoop::runOne(std::optional<TimerId> before, double now)
{
    std::function<void()> work;
    {
        std::lock_guard lock(m_mutex);
        if (!m_posted.empty()) {
            work = std::move(m_posted.front());
            m_posted.pop_front();
        } else {
            for (auto timer = m_timers.begin(); timer != m_timers.end() && timer->first.first <= now + deadlineSlack; ++timer) {
                if (before && timer->first.second >= *before)
                    continue;
                work = std::move(timer->second);
                m_deadlines.erase(timer->first.second);
                m_timers.erase(timer);
                break;
            }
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
    while (runOne(std::nullopt, m_clock->monotonicNow()))
        ++count;
    return count;
}

std::size_t RunLoop::runTurn()
{
    TimerId newest;
    double now;
    {
        std::lock_guard lock(m_mutex);
        newest = m_nextTimer;
        now = m_clock->monotonicNow();
    }
    std::size_t count = 0;
    while (runOne(newest, now))
        ++count;
    return count;
}

bool RunLoop::hasRunnableWork() const
{
    std::lock_guard lock(m_mutex);
    return !m_posted.empty() || (!m_timers.empty() && m_timers.begin()->first.first <= m_clock->monotonicNow() + deadlineSlack);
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
    clearStop();
    m_implementation->run();
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    wake();
}

} // namespace platform
