/*
 * Sends the panel's settings to the system as one request and passes the response on through the
 * main run loop.
 */
#include "platform/appkit/OpenPanel.h"

#include "platform/appkit/Connection.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

void OpenPanel::beginSheetModalForWindow(Window* window, std::function<void(ModalResponseCode)> handler)
{
    m_record.sheetWindow = window ? std::optional(window->windowId()) : std::nullopt;
    auto reply = Connection::shared().request(protocol::RunOpenPanelRequest { m_record });
    ModalResponseCode response = ModalResponseCancel;
    // Cleared first, so that a request without a reply leaves a cancelled panel and no locations
    // from an earlier run.
    m_urls.clear();
    if (reply) {
        response = reply->response;
        m_urls = reply->urls;
    }
    if (handler)
        RunLoop::main().post([handler = std::move(handler), response] { handler(response); });
}

} // namespace platform
