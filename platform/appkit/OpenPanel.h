#pragma once

#include "platform/appkit/Window.h"
#include "protocol/PanelMessages.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The system's panel for choosing files. Shown as a sheet on a window, it calls its handler
// once, on a later turn of the main run loop, with the response (1 OK) and then URLs() holds
// the chosen locations.
class OpenPanel {
public:
    static std::shared_ptr<OpenPanel> openPanel() { return std::make_shared<OpenPanel>(); }

    void setAllowsMultipleSelection(bool allows) { m_record.allowsMultipleSelection = allows; }
    void setAllowedFileTypes(std::vector<std::string> types) { m_record.allowedFileTypes = std::move(types); }
    void setDirectoryURL(std::optional<std::string> url) { m_record.directoryURL = std::move(url); }
    const protocol::OpenPanelRecord& record() const { return m_record; }

    // beginSheetModalForWindow:completionHandler:. Without a system the panel is cancelled.
    void beginSheetModalForWindow(Window* window, std::function<void(ModalResponseCode)> handler);
    const std::vector<std::string>& URLs() const { return m_urls; }

private:
    protocol::OpenPanelRecord m_record;
    std::vector<std::string> m_urls;
};

} // namespace platform
