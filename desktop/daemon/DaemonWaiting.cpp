#include "desktop/daemon/Daemon.h"

#include "desktop/PanelServer.h"
#include "desktop/System.h"
#include "desktop/daemon/DaemonSupport.h"
#include "protocol/ControlMessages.h"

#include <algorithm>

// Requests that wait for a person: alerts and open panels, held until `answer`, `choose` or
// `cancel-panel` answers them.
namespace desktop {

using namespace protocol;
using daemon::text;

bool Daemon::holdForPerson(ClientConnection& client, const Envelope& request)
{
    auto pid = client.processIdentifier;
    // An alert waits for a person: its answer comes when one is given, and nothing waits here.
    if (request.name == RunAlertRequest::name) {
        auto alert = decode<RunAlertRequest>(request.body);
        if (!alert || alert->alert.buttons.empty()) {
            client.send(toText(Envelope::error(request.name, request.id, alert ? "an alert needs a button" : alert.error().message)));
            return true;
        }
        m_alerts.push_back({ m_nextAlert++, pid, client.shared_from_this(), request, alert->alert });
        // It handles nothing more until a person answers, so a settle round does not wait for it.
        if (m_settlePending.erase(pid))
            boost::asio::post(m_context, [this] { settledBy(0, m_settleRound); });
        changed();
        return true;
    }
    // An open panel too: it stays up until `choose` or `cancel-panel` answers it.
    if (request.name == RunOpenPanelRequest::name) {
        auto opened = decode<RunOpenPanelRequest>(request.body);
        if (!opened) {
            client.send(toText(Envelope::error(request.name, request.id, opened.error().message)));
            return true;
        }
        m_panels.push_back({ m_nextPanel++, pid, client.shared_from_this(), request, opened->panel });
        if (m_settlePending.erase(pid))
            boost::asio::post(m_context, [this] { settledBy(0, m_settleRound); });
        changed();
        return true;
    }
    return false;
}

std::optional<nlohmann::json> Daemon::runWaitingCommand(const std::string& verb, const nlohmann::json& command)
{
    if (verb == ControlVerb::answer) {
        if (m_alerts.empty())
            return controlError("no alert is waiting");
        auto which = m_alerts.begin();
        if (command.contains("alert")) {
            which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return command["alert"] == alert.identifier; });
            if (which == m_alerts.end())
                return controlError("no alert " + text(command["alert"]) + " is waiting");
        } else if (command.contains("pid")) {
            which = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const WaitingAlert& alert) { return alert.process == command.value("pid", 0); });
            if (which == m_alerts.end())
                return controlError("no alert of process " + text(command["pid"]));
        }
        const auto& button = command["button"];
        std::optional<std::int64_t> index;
        const auto& buttons = which->alert.buttons;
        if (button.is_number_integer())
            index = button.get<std::int64_t>();
        for (std::size_t at = 0; !index && at < buttons.size(); ++at) {
            if (buttons[at] == text(button) || std::to_string(at) == text(button))
                index = static_cast<std::int64_t>(at);
        }
        if (!index || *index < 0 || *index >= static_cast<std::int64_t>(buttons.size()))
            return controlError("the alert has no button " + text(button));
        auto alert = *which;
        m_alerts.erase(which);
        answerAlert(alert, AlertReply { *index, command.value("suppressed", false) });
        return nlohmann::json { { "pid", alert.process } };
    }
    if (verb != ControlVerb::choose && verb != ControlVerb::cancelPanel)
        return std::nullopt;
    if (auto wrong = daemon::wrongFieldType(verb, command))
        return *wrong;
    auto fail = [](const base::Error& error) { return controlError(error.message); };
    if (m_panels.empty())
        return controlError("no open panel is waiting");
    auto which = m_panels.begin();
    if (command.contains("panel")) {
        which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return command["panel"] == panel.identifier; });
        if (which == m_panels.end())
            return controlError("no open panel " + text(command["panel"]) + " is waiting");
    } else if (command.contains("pid")) {
        which = std::find_if(m_panels.begin(), m_panels.end(), [&](const WaitingPanel& panel) { return command["pid"] == panel.process; });
        if (which == m_panels.end())
            return controlError("no open panel of process " + text(command["pid"]));
    }
    OpenPanelReply chosen;
    if (verb == ControlVerb::choose) {
        auto paths = daemon::strings(command, "paths");
        if (!paths || paths->empty())
            return controlError("choose needs paths, an array of at least one path");
        chosen = { 1, std::move(*paths) };
    }
    auto panel = *which;
    m_panels.erase(which);
    // The panel server keeps the record and leaves out what the panel would not let a
    // person pick; its answer is the one the process gets.
    PanelServer::install(*m_system).answerNext(std::move(chosen));
    auto reply = m_system->dispatch(panel.process, panel.request.name, panel.request.body);
    if (auto client = panel.client.lock()) {
        client->send(toText(reply ? Envelope::reply(panel.request, reply.value())
                                  : Envelope::error(panel.request.name, panel.request.id, reply.error().message)));
    }
    ++m_handled;
    changed();
    if (!reply)
        return fail(reply.error());
    return nlohmann::json { { "pid", panel.process }, { "urls", reply.value().value("urls", nlohmann::json::array()) } };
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
    ++m_handled;
    changed();
}

} // namespace desktop
