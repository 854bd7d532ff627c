#include "desktop/daemon/Daemon.h"

#include "desktop/System.h"
#include "desktop/daemon/ChildProcesses.h"
#include "protocol/ConnectionMessages.h"

// Settle rounds: `wait-settled` is answered once every connected process has answered a
// round in which nothing new was handled.
namespace desktop {

using namespace protocol;

void Daemon::waitUntilSettled(std::function<void(nlohmann::json)> answer)
{
    m_settleWaiters.push_back(std::move(answer));
    if (m_settleWaiters.size() == 1) {
        m_settleRoundsLeft = 50;
        settleRound();
    }
}

void Daemon::settleRound()
{
    auto round = ++m_settleRound;
    m_handledAtRoundStart = m_handled;
    m_settlePending.clear();
    for (const auto& [pid, client] : m_processClients) {
        // A process waiting for the answer to its alert or panel handles nothing until a person
        // answers.
        if (client.lock() && m_system->isConnected(pid) && !waitsForPerson(pid)) {
            m_settlePending.insert(pid);
            m_system->send(pid, SettleEvent { round });
        }
    }
    // A process the system started that has not connected yet is still starting up: the round
    // waits until it connects and answers, or ends.
    for (auto pid : m_children->unclaimed())
        m_settlePending.insert(pid);
    // A process that does not answer (it is busy for good, or is no process of ours) holds
    // the round only this long: longer than a launch waits for its helper.
    after(15.0, [this, round] {
        if (round == m_settleRound && !m_settlePending.empty()) {
            m_settlePending.clear();
            settledBy(0, round);
        }
    });
    if (m_settlePending.empty())
        settledBy(0, round);
}

void Daemon::settledBy(ProcessId pid, std::uint64_t round)
{
    if (round != m_settleRound || m_settleWaiters.empty())
        return;
    if (pid != 0)
        m_settlePending.erase(pid);
    if (!m_settlePending.empty())
        return;
    // What the round set off may have set off more: another round, until one is quiet.
    if (m_handled != m_handledAtRoundStart && m_settleRoundsLeft > 0) {
        --m_settleRoundsLeft;
        boost::asio::post(m_context, [this] {
            settleRound();
            pump();
        });
        return;
    }
    auto waiters = std::exchange(m_settleWaiters, {});
    ++m_settleRound;
    for (auto& waiter : waiters)
        waiter({ { "sequence", m_sequence } });
}

} // namespace desktop
