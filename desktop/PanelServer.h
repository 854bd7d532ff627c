#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "protocol/PanelMessages.h"

#include <deque>
#include <functional>
#include <vector>

namespace desktop {

// Open panels. A process asks with panel.open; the system keeps a record of each panel and
// answers with the next queued answer, else asks its responder, else cancels, so no caller waits
// on nobody. Chosen locations that the panel does not allow (a single selection given several,
// a file of another type) are left out, as a real panel would not let the user pick them.
class PanelServer final : public Service {
public:
    struct Shown {
        ProcessId process { 0 };
        protocol::OpenPanelRecord panel;
        protocol::OpenPanelReply answer;
    };

    explicit PanelServer(System& system);
    static PanelServer& install(System& system);

    const std::vector<Shown>& shown() const { return m_shown; }
    void answerNext(protocol::OpenPanelReply answer) { m_answers.push_back(std::move(answer)); }
    // Asked when no answer is queued (a display that lets the user choose).
    using Responder = std::function<protocol::OpenPanelReply(ProcessId, const protocol::OpenPanelRecord&)>;
    void setResponder(Responder responder) { m_responder = std::move(responder); }

private:
    protocol::OpenPanelReply run(ProcessId process, const protocol::OpenPanelRecord& panel);

    std::deque<protocol::OpenPanelReply> m_answers;
    Responder m_responder;
    std::vector<Shown> m_shown;
};

} // namespace desktop
