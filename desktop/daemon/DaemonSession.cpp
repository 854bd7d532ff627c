#include "desktop/daemon/Daemon.h"

#include "desktop/LoginItems.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/ChildProcesses.h"
#include "desktop/daemon/EventLog.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ControlMessages.h"

#include <algorithm>
#include <set>
#include <unistd.h>

// The session: logging in again, restarting the Control Strip, powering off; each answered
// once the processes it waits for have come or gone.
namespace desktop {

using namespace protocol;

std::optional<nlohmann::json> Daemon::runSessionCommand(const std::string& verb, std::function<void(nlohmann::json)>& answer)
{
    auto& workspace = m_system->workspace();
    if (verb == ControlVerb::login) {
        // Logging out announces power-off, then asks every application to quit (the Control
        // Strip is the system's own); once they have gone, by themselves or by force after the
        // time limit, the login items launch as at login.
        m_log->write("desktop-daemon", ::getpid(), "logging out: will-power-off, then every application is asked to quit");
        auto leaving = workspace.logOut();
        m_logins.push_back({ leaving, std::move(answer) });
        answer = nullptr;
        after(m_options.powerOffTimeLimit, [this, leaving] {
            for (auto pid : leaving) {
                if (!m_system->workspace().runningProcess(pid))
                    continue;
                if (m_children->isRunning(pid))
                    m_children->kill(pid);
                else
                    m_system->workspace().end(pid);
            }
        });
        changed();
        return nlohmann::json();
    }
    if (verb == ControlVerb::restartControlStrip) {
        auto strip = workspace.controlStrip();
        if (!strip)
            return controlError("no Control Strip runs");
        auto old = *strip;
        m_children->kill(old);
        // Answered once the new Control Strip runs.
        m_stripWaiters.push_back({ old, std::move(answer) });
        answer = nullptr;
        return nlohmann::json();
    }
    if (verb == ControlVerb::powerOff) {
        // Answered once every process has ended, those that had to be ended by force too.
        m_log->write("desktop-daemon", ::getpid(), "powering off");
        m_powerOffWaiters.push_back(std::move(answer));
        answer = nullptr;
        powerOff();
        changed();
        return nlohmann::json();
    }
    return std::nullopt;
}

void Daemon::answerSessionWaiters()
{
    auto strip = m_system->workspace().controlStrip();
    if (strip != m_controlStripPid) {
        m_controlStripPid = strip;
        m_controlStripRecord.clear();
        changed();
        if (strip) {
            auto waiters = std::exchange(m_stripWaiters, {});
            for (auto& [old, waiter] : waiters) {
                if (*strip != old)
                    waiter({ { "pid", *strip } });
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
        changed();
        nlohmann::json launched = nlohmann::json::array();
        for (const auto* process : m_system->workspace().running()) {
            if (process->launchEvent && process->launchEvent->parameters.contains("prdt"))
                launched.push_back(process->pid);
        }
        waiter({ { "launched", launched } });
        // What the launches posted runs before the loop sleeps.
        m_loop->runUntilIdle();
    }
    if (!m_powerOffWaiters.empty() && m_system->workspace().running().empty()) {
        auto waiters = std::exchange(m_powerOffWaiters, {});
        for (auto& waiter : waiters)
            waiter(nlohmann::json::object());
    }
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
    });
}

} // namespace desktop
