/*
 * Registers a handler for alert requests that turns away those with no buttons or more than
 * sixteen, and passes the rest to one routine that picks an answer, corrects it against the alert
 * and records it.
 */
#include "desktop/AlertServer.h"

#include "desktop/System.h"

namespace desktop {

namespace {

// Far more than any alert holds; a request beyond it is malformed, not an alert.
constexpr std::size_t maximumButtons = 16;

} // namespace

AlertServer& AlertServer::install(System& system)
{
    return system.installService<AlertServer>();
}

AlertServer::AlertServer(System& system)
{
    system.handle<protocol::RunAlertRequest>([this](ProcessId caller, const protocol::RunAlertRequest& request) -> base::Result<protocol::AlertReply> {
        const auto& alert = request.alert;
        if (alert.buttons.empty())
            return base::Error::make("an alert needs at least one button");
        if (alert.buttons.size() > maximumButtons)
            return base::Error::make("too many buttons in an alert");
        return run(caller, alert);
    });
}

protocol::AlertReply AlertServer::run(ProcessId process, const protocol::AlertRecord& alert)
{
    // Signed, so that the range check below also catches a negative index from a queue or
    // responder. Three buttons give 2; an empty list, which the handler refuses, would give -1.
    auto lastButton = static_cast<std::int64_t>(alert.buttons.size()) - 1;
    protocol::AlertReply answer { lastButton, false };
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else if (m_responder) {
        answer = m_responder(process, alert);
    }
    if (answer.buttonIndex < 0 || answer.buttonIndex > lastButton)
        answer.buttonIndex = lastButton;
    if (!alert.showsSuppressionButton)
        answer.suppressed = false;
    // Recorded after the corrections, so the history holds what the caller receives.
    m_shown.push_back({ process, alert, answer });
    return answer;
}

} // namespace desktop
