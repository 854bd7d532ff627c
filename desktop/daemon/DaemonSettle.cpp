#include "desktop/daemon/Daemon.h"

#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/EventLog.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"

#include <filesystem>

// Settle rounds: `wait-settled` is answered once every connected process has answered a
// round in which nothing new was handled.
namespace desktop {

using namespace protocol;

namespace {

// A process that the system started and that has not connected yet is starting up; it is
// waited for this long (longer than a launch waits for its helper on a loaded machine).
constexpr double startingBound = 15.0;
// A connected process that does not answer a round is waited for only this long; later rounds
// do not wait for it until it answers again.
constexpr double silentBound = 5.0;

} // namespace

void Daemon::waitUntilSettled(std::function<void(nlohmann::json)> answer)
{
    m_settleWaiters.push_back(std::move(answer));
    if (m_settleWaiters.size() == 1) {
        m_settleRoundsLeft = 50;
        settleRound();
        return;
    }
    // The round under way began before this waiter's command: one more round follows it, and
    // a process started meanwhile is waited for in this one already.
    m_settleAgain = true;
    for (auto pid : m_children->unclaimed()) {
        if (!m_silent.contains(pid))
            m_settlePending.insert(pid);
    }
}

void Daemon::settleRound()
{
    auto round = ++m_settleRound;
    m_handledAtRoundStart = m_handled;
    m_settleAgain = false;
    m_settlePending.clear();
    std::erase_if(m_silent, [this](ProcessId pid) { return !m_system->workspace().runningProcess(pid); });
    for (const auto& [pid, client] : m_processClients) {
        // A process waiting for the answer to its alert or panel handles nothing until a person
        // answers.
        if (client.lock() && m_system->isConnected(pid) && !waitsForPerson(pid)) {
            // A silent one hears the round too: its answer makes it one to wait for again.
            m_system->send(pid, SettleEvent { round });
            if (!m_silent.contains(pid))
                m_settlePending.insert(pid);
        }
    }
    // A process the system started that has not connected yet is still starting up: the round
    // waits until it connects and answers, or ends.
    bool starting = false;
    for (auto pid : m_children->unclaimed()) {
        if (!m_silent.contains(pid)) {
            m_settlePending.insert(pid);
            starting = true;
        }
    }
    // One timer bounds the round; setting it again drops the wait of the round before.
    if (m_settleTimer)
        m_loop->cancel(*m_settleTimer);
    m_settleTimer = m_loop->after(starting ? startingBound : silentBound, [this, round] {
        m_settleTimer.reset();
        if (round != m_settleRound || m_settlePending.empty())
            return;
        for (auto pid : m_settlePending) {
            m_silent.insert(pid);
            m_log->write("desktop-daemon", ::getpid(), "process " + std::to_string(pid) + " did not answer a settle round; not waited for until it answers");
        }
        m_settlePending.clear();
        settledBy(0, round);
    });
    if (m_settlePending.empty())
        settledBy(0, round);
}

void Daemon::settledBy(ProcessId pid, std::uint64_t round)
{
    // Any answer, even to a round gone by, shows the process is listening again.
    if (pid != 0)
        m_silent.erase(pid);
    if (round != m_settleRound || m_settleWaiters.empty())
        return;
    if (pid != 0)
        m_settlePending.erase(pid);
    if (!m_settlePending.empty())
        return;
    // What the round set off may have set off more: another round, until one is quiet.
    if ((m_handled != m_handledAtRoundStart || m_settleAgain) && m_settleRoundsLeft > 0) {
        --m_settleRoundsLeft;
        m_loop->post([this] { settleRound(); });
        return;
    }
    if (m_settleTimer)
        m_loop->cancel(*std::exchange(m_settleTimer, std::nullopt));
    auto waiters = std::exchange(m_settleWaiters, {});
    ++m_settleRound;
    nlohmann::json answer { { "sequence", m_sequence } };
    // Who was not waited for: the answer holds only as far as they are concerned.
    if (!m_silent.empty()) {
        auto& unanswered = answer["unanswered"] = nlohmann::json::array();
        for (auto silent : m_silent) {
            const auto* process = m_system->workspace().runningProcess(silent);
            if (!process)
                continue;
            unanswered.push_back({ { "pid", silent }, { "name", std::filesystem::path(process->executablePath).filename().string() } });
        }
    }
    for (auto& waiter : waiters)
        waiter(answer);
}

} // namespace desktop
