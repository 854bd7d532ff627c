/*
 * Lets one Boost.Asio io_context drive the platform run loop's turns. Each turn ends in
 * schedule(), which arms a single timer for runnable work or the next deadline and starts a wait
 * on descriptors not yet in m_watches. The timer, a ready descriptor and a posted wake all lead
 * back to schedule(), so the cycle sustains itself. Handlers hold only a weak reference to
 * m_alive.
 */
#include "desktop/daemon/DaemonRunLoop.h"

#include "desktop/daemon/DaemonSupport.h"

#include <algorithm>

namespace desktop {

DaemonRunLoop::DaemonRunLoop(boost::asio::io_context& context)
    : m_context(context)
    , m_timer(context)
    , m_alive(std::make_shared<DaemonRunLoop*>(this))
{
}

DaemonRunLoop::~DaemonRunLoop()
{
    // The descriptors stay their watchers'.
    for (auto& [watch, descriptor] : m_watches) {
        boost::system::error_code ignored;
        descriptor->cancel(ignored);
        // A stream_descriptor closes what it still holds when destroyed, so ownership is given up
        // first.
        descriptor->release();
    }
}

void DaemonRunLoop::turn()
{
    // A nested call skips schedule() too; the outer turn does it on its way out.
    if (m_turning)
        return;
    m_turning = true;
    loop().runTurn();
    if (m_afterTurn)
        m_afterTurn();
    m_turning = false;
    schedule();
}

void DaemonRunLoop::schedule()
{
    auto& loop = this->loop();
    // Only a run begun by the run loop ends with it: the daemon runs its io_context itself.
    if (m_running && loop.isStopped()) {
        m_running = false;
        m_context.stop();
        return;
    }
    // Descriptors unwatched were let go in unwatched(); those watched since are waited on.
    auto watched = loop.watchedDescriptors();
    for (const auto& [watch, descriptor] : watched) {
        if (!m_watches.contains(watch))
            waitOn(watch, descriptor);
    }

    std::weak_ptr<DaemonRunLoop*> alive = m_alive;
    auto turnWhenDue = [alive](const boost::system::error_code& error) {
        if (auto self = alive.lock(); self && !error)
            (*self)->turn();
    };
    if (loop.hasRunnableWork()) {
        // Setting a new expiry cancels the pending wait, whose handler then gets an error and runs
        // no turn.
        m_timer.expires_after(std::chrono::steady_clock::duration::zero());
        m_timer.async_wait(turnWhenDue);
    } else if (auto deadline = loop.nextDeadline()) {
        // A deadline of 12.5 at monotonic time 12.0 leaves 0.5 to wait.
        m_timer.expires_after(daemon::seconds(*deadline - loop.monotonicNow()));
        m_timer.async_wait(turnWhenDue);
    } else {
        m_timer.cancel();
    }
}

void DaemonRunLoop::waitOn(platform::WatchId watch, int descriptor)
{
    auto& waiting = m_watches[watch];
    // Each wait reports once, so the handler calls back here and reuses the descriptor object
    // already in the map.
    if (!waiting)
        waiting = std::make_unique<boost::asio::posix::stream_descriptor>(m_context, descriptor);
    std::weak_ptr<DaemonRunLoop*> alive = m_alive;
    waiting->async_wait(boost::asio::posix::stream_descriptor::wait_read, [alive, watch, descriptor](const boost::system::error_code& error) {
        auto self = alive.lock();
        if (!self || error == boost::asio::error::operation_aborted)
            return;
        auto& runLoop = **self;
        // A wait that completed before unwatched() cancelled it arrives without an error; the
        // missing map entry is what stops it.
        if (!runLoop.m_watches.contains(watch))
            return;
        runLoop.loop().descriptorReady(watch);
        // Still watched: waited on again, after the turn that runs what its handler posted.
        if (runLoop.m_watches.contains(watch))
            runLoop.waitOn(watch, descriptor);
        runLoop.turn();
    });
}

void DaemonRunLoop::unwatched(platform::WatchId watch)
{
    auto found = m_watches.find(watch);
    if (found == m_watches.end())
        return;
    boost::system::error_code ignored;
    found->second->cancel(ignored);
    found->second->release();
    m_watches.erase(found);
}

void DaemonRunLoop::run()
{
    m_running = true;
    schedule();
    m_context.restart();
    m_context.run();
}

void DaemonRunLoop::wake()
{
    // The flag is cleared before the posted schedule() runs, so a wake arriving during that look
    // posts another.
    if (m_wakePosted.exchange(true))
        return;
    std::weak_ptr<DaemonRunLoop*> alive = m_alive;
    boost::asio::post(m_context, [alive] {
        if (auto self = alive.lock()) {
            (*self)->m_wakePosted = false;
            (*self)->schedule();
        }
    });
}

} // namespace desktop
