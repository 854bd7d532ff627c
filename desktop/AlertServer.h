#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "protocol/AlertMessages.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace desktop {

// Application-modal alerts. A process asks with alert.run and waits for the answer; the system
// shows the alert, keeps a record of it, and answers with the button that ended it.
//
// Who ends the alert is the system's business: answers queued with answerNext() are used first,
// in order; then the responder, when one is set (a display that asks the user); with neither,
// the alert is dismissed with its last button, the cancel, so a caller never waits on nobody.
class AlertServer final : public Service {
public:
    struct Shown {
        ProcessId process { 0 };
        protocol::AlertRecord alert;
        protocol::AlertReply answer;
    };
    using Responder = std::function<protocol::AlertReply(ProcessId, const protocol::AlertRecord&)>;

    explicit AlertServer(System& system);
    // The system's alert server, added on first use.
    static AlertServer& install(System& system);

    // Every alert shown so far, oldest first, with how it ended.
    const std::vector<Shown>& shown() const { return m_shown; }

    void answerNext(protocol::AlertReply answer) { m_answers.push_back(answer); }
    std::size_t pendingAnswers() const { return m_answers.size(); }
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    // What the system answers to this alert now (consumes a queued answer). An answer that
    // names no button of the alert falls back to its last button.
    protocol::AlertReply run(ProcessId process, const protocol::AlertRecord& alert);

private:
    std::deque<protocol::AlertReply> m_answers;
    Responder m_responder;
    std::vector<Shown> m_shown;
};

} // namespace desktop
