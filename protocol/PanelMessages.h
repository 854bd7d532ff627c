#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

// An open panel: the user chooses file locations. The caller is answered once the user has
// ended the panel, with the response (1 OK, 0 Cancel) and the chosen locations.
struct OpenPanelRecord {
    bool allowsMultipleSelection { false };
    std::vector<std::string> allowedFileTypes;
    std::optional<std::string> directoryURL;
    // The window of the caller the panel is a sheet on, if any.
    std::optional<ViewId> sheetWindow;
    static void fields(auto& self, auto& visit)
    {
        visit("allowsMultipleSelection", self.allowsMultipleSelection);
        visit("allowedFileTypes", self.allowedFileTypes);
        visit("directoryURL", self.directoryURL);
        visit("sheetWindow", self.sheetWindow);
    }
    bool operator==(const OpenPanelRecord&) const = default;
};

struct OpenPanelReply {
    std::int64_t response { 0 };
    std::vector<std::string> urls;
    static void fields(auto& self, auto& visit)
    {
        visit("response", self.response);
        visit("urls", self.urls);
    }
    bool operator==(const OpenPanelReply&) const = default;
};

struct RunOpenPanelRequest {
    static constexpr const char* name = "panel.open";
    using Reply = OpenPanelReply;
    OpenPanelRecord panel;
    static void fields(auto& self, auto& visit) { visit("panel", self.panel); }
};

} // namespace protocol
