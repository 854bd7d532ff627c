#include "desktop/daemon/Daemon.h"

#include "desktop/PanelServer.h"
#include "desktop/System.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ControlMessages.h"

#include <algorithm>

// Requests that wait for a person: alerts and open panels, held until `answer`, `choose` or
// `cancel-panel` answers them.
namespace desktop {

using namespace protocol;

std::optional<Daemon::Effect> Daemon::holdForPerson(ClientConnection& client, const Envelope& request)
{
    auto pid = client.processIdentifier;
    // An alert waits for a person: its answer comes when one is given, and nothing waits here.
    if (request.name == RunAlertRequest::name) {
        auto alert = decode<RunAlertRequest>(request.body);
        if (!alert || alert->alert.buttons.empty()) {
            client.send(toText(Envelope::error(request.name, request.id, alert ? "an alert needs a button" : alert.error().message)));
            return Effect {};
        }
        m_alerts.push_back({ m_nextAlert++, pid, client.shared_from_this(), request, alert->alert });
        // It handles nothing more until a person answers, so a settle round does not wait for it.
        if (m_settlePending.erase(pid))
            m_loop->post([this] { settledBy(0, m_settleRound); });
        return Effect { .changes = true };
    }
    // An open panel too: it stays up until `choose` or `cancel-panel` answers it.
    if (request.name == RunOpenPanelRequest::name) {
        auto opened = decode<RunOpenPanelRequest>(request.body);
        if (!opened) {
            client.send(toText(Envelope::error(request.name, request.id, opened.error().message)));
            return Effect {};
        }
        m_panels.push_back({ m_nextPanel++, pid, client.shared_from_this(), request, opened->panel });
        if (m_settlePending.erase(pid))
            m_loop->post([this] { settledBy(0, m_settleRound); });
        return Effect { .changes = true };
    }
    return std::nullopt;
}

base::Result<ProcessReply> Daemon::run(const AnswerCommand& command)
{
    if (m_alerts.empty())
        return base::Error::make("no alert is waiting");
    auto which = m_alerts.begin();
    if (command.alert) {
        which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return alert.identifier == *command.alert; });
        if (which == m_alerts.end())
            return base::Error::make("no alert " + std::to_string(*command.alert) + " is waiting");
    } else if (command.pid) {
        which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return alert.process == *command.pid; });
        if (which == m_alerts.end())
            return base::Error::make("no alert of process " + std::to_string(*command.pid));
    }
    // A button by its title, or by its index (given as a number or as its digits).
    const auto& wanted = command.button.text;
    const auto& buttons = which->alert.buttons;
    std::optional<std::size_t> index;
    for (std::size_t at = 0; !index && at < buttons.size(); ++at) {
        if (buttons[at] == wanted || std::to_string(at) == wanted)
            index = at;
    }
    if (!index)
        return base::Error::make("the alert has no button " + wanted);
    auto alert = *which;
    m_alerts.erase(which);
    answerAlert(alert, AlertReply { static_cast<std::int64_t>(*index), command.suppressed.value_or(false) });
    return ProcessReply { alert.process };
}

base::Result<PanelReply> Daemon::run(const ChooseCommand& command)
{
    return answerPanel(command.panel, command.pid, OpenPanelReply { 1, command.paths });
}

base::Result<PanelReply> Daemon::run(const CancelPanelCommand& command)
{
    return answerPanel(command.panel, command.pid, OpenPanelReply {});
}

// The panel named by its id or its process, else the oldest waiting one, answered with `chosen`.
base::Result<PanelReply> Daemon::answerPanel(std::optional<std::uint64_t> panelId, std::optional<ProcessId> pid, OpenPanelReply chosen)
{
    if (m_panels.empty())
        return base::Error::make("no open panel is waiting");
    auto which = m_panels.begin();
    if (panelId) {
        which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return panel.identifier == *panelId; });
        if (which == m_panels.end())
            return base::Error::make("no open panel " + std::to_string(*panelId) + " is waiting");
    } else if (pid) {
        which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return panel.process == *pid; });
        if (which == m_panels.end())
            return base::Error::make("no open panel of process " + std::to_string(*pid));
    }
    auto panel = *which;
    m_panels.erase(which);
    // The panel server keeps the record and leaves out what the panel would not let a person
    // pick; its answer is the one the process gets.
    PanelServer::install(*m_system).answerNext(std::move(chosen));
    auto reply = m_system->dispatch(panel.process, panel.request.name, panel.request.body);
    if (auto client = panel.client.lock()) {
        client->send(toText(reply ? Envelope::reply(panel.request, reply.value())
                                  : Envelope::error(panel.request.name, panel.request.id, reply.error().message)));
    }
    if (!reply)
        return reply.releaseError();
    auto answered = decode<OpenPanelReply>(reply.value());
    return PanelReply { panel.process, answered ? answered->urls : std::vector<std::string> {} };
}

bool Daemon::waitsForPerson(ProcessId pid) const
{
    return std::any_of(m_alerts.begin(), m_alerts.end(), [pid](const WaitingAlert& alert) { return alert.process == pid; })
        || std::any_of(m_panels.begin(), m_panels.end(), [pid](const WaitingPanel& panel) { return panel.process == pid; });
}

void Daemon::answerAlert(WaitingAlert alert, AlertReply reply)
{
    if (auto client = alert.client.lock())
        client->send(toText(Envelope::reply(alert.request, encode(reply))));
}

} // namespace desktop
