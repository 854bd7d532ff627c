/*
 * Picks an answer for each open panel request, trims it to what the panel permits, records it and
 * returns it.
 */
#include "desktop/PanelServer.h"

#include "desktop/System.h"

#include <algorithm>
#include <filesystem>

namespace desktop {

namespace {

bool allowed(const std::string& url, const std::vector<std::string>& types)
{
    if (types.empty())
        return true;
    std::filesystem::path path(url);
    std::error_code error;
    bool isApplication = path.extension() == ".app" && std::filesystem::is_directory(path, error);
    return std::any_of(types.begin(), types.end(), [&](const auto& type) { return type == "com.apple.application-bundle" && isApplication; });
}

} // namespace

PanelServer& PanelServer::install(System& system)
{
    return system.installService<PanelServer>();
}

PanelServer::PanelServer(System& system)
{
    system.handle<protocol::RunOpenPanelRequest>([this](ProcessId caller, const protocol::RunOpenPanelRequest& request) -> base::Result<protocol::OpenPanelReply> {
        return run(caller, request.panel);
    });
}

protocol::OpenPanelReply PanelServer::run(ProcessId process, const protocol::OpenPanelRecord& panel)
{
    protocol::OpenPanelReply answer;
    if (!m_answers.empty()) {
        answer = std::move(m_answers.front());
        m_answers.pop_front();
    } else if (m_responder) {
        answer = m_responder(process, panel);
    }
    // Filtering comes before the cut to one, so the first permitted choice survives: a.txt and
    // X.app, with only applications allowed, give X.app.
    std::erase_if(answer.urls, [&](const auto& url) { return !allowed(url, panel.allowedFileTypes); });
    if (!panel.allowsMultipleSelection && answer.urls.size() > 1)
        answer.urls.resize(1);
    if (answer.response != 1)
        answer.urls.clear();
    // The record holds the trimmed answer, the same one the caller receives.
    m_shown.push_back({ process, panel, answer });
    return answer;
}

} // namespace desktop
