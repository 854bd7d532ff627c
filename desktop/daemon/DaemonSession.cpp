#include "desktop/daemon/Daemon.h"

#include "desktop/LoginItems.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/EventLog.h"
#include "protocol/ControlMessages.h"

#include <algorithm>
#include <set>
#include <unistd.h>

// The session: logging in again, restarting the Control Strip, powering off; each answered
// once the processes it waits for have come or gone.
namespace desktop {

using namespace protocol;

void Daemon::run(const LoginCommand&, Later<LoginReply> answer)
{
    // Logging out announces power-off, then asks every application to quit (the Control Strip
    // is the system's own); once they have gone, by themselves or by force after the time
    // limit, the login items launch as at login.
    m_log->write("desktop-daemon", ::getpid(), "logging out: will-power-off, then every application is asked to quit");
    auto leaving = m_system->workspace().logOut();
    m_logins.push_back({ leaving, std::move(answer) });
    after(m_options.powerOffTimeLimit, [this, leaving] {
        for (auto pid : leaving) {
            if (!m_system->workspace().runningProcess(pid))
                continue;
            if (m_children->isRunning(pid))
                m_children->kill(pid);
            else
                m_system->workspace().end(pid);
        }
        return Effect { .changes = true };
    });
}

void Daemon::run(const RestartControlStripCommand&, Later<ProcessReply> answer)
{
    auto strip = m_system->workspace().controlStrip();
    if (!strip)
        return answer.fail("no Control Strip runs");
    auto old = *strip;
    m_children->kill(old);
    // Answered once the new Control Strip runs.
    m_stripWaiters.push_back({ old, std::move(answer) });
}

void Daemon::run(const PowerOffCommand&, Later<Ack> answer)
{
    // Answered once every process has ended, those that had to be ended by force too.
    m_log->write("desktop-daemon", ::getpid(), "powering off");
    m_powerOffWaiters.push_back(std::move(answer));
    powerOff();
}

Daemon::Effect Daemon::answerSessionWaiters()
{
    Effect effect;
    auto strip = m_system->workspace().controlStrip();
    if (strip != m_controlStripPid) {
        m_controlStripPid = strip;
        m_controlStripRecord.clear();
        effect.changes = true;
        if (strip) {
            auto waiters = std::exchange(m_stripWaiters, {});
            for (auto& [old, waiter] : waiters) {
                if (*strip != old)
                    waiter(ProcessReply { *strip });
                else
                    m_stripWaiters.push_back({ old, std::move(waiter) });
            }
        }
    }
    for (auto login = m_logins.begin(); login != m_logins.end();) {
        bool gone = std::none_of(login->leaving.begin(), login->leaving.end(), [this](ProcessId pid) { return m_system->workspace().runningProcess(pid); });
        if (!gone) {
            ++login;
            continue;
        }
        auto waiter = std::move(login->answer);
        login = m_logins.erase(login);
        m_system->loginItems().logIn();
        effect.changes = true;
        std::vector<ProcessId> launched;
        for (const auto* process : m_system->workspace().running()) {
            if (process->launchEvent && process->launchEvent->parameters.contains("prdt"))
                launched.push_back(process->pid);
        }
        waiter(LoginReply { std::move(launched) });
    }
    if (!m_powerOffWaiters.empty() && m_system->workspace().running().empty()) {
        auto waiters = std::exchange(m_powerOffWaiters, {});
        for (auto& waiter : waiters)
            waiter(Ack {});
    }
    return effect;
}

void Daemon::powerOff()
{
    m_system->workspace().powerOff();
    // An application that ignores its terminate request is ended by force.
    after(m_options.powerOffTimeLimit, [this] {
        for (const auto* process : m_system->workspace().running()) {
            if (m_children->isRunning(process->pid))
                m_children->kill(process->pid);
            else
                m_system->workspace().end(process->pid);
        }
        return Effect { .changes = true };
    });
}

} // namespace desktop
