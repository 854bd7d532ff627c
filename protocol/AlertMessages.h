#pragma once

#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

// The platform's numbering of alert styles.
enum class AlertStyle : std::int64_t { Warning = 0,
    Informational = 1,
    Critical = 2 };
constexpr bool isKnownValue(AlertStyle style)
{
    return style == AlertStyle::Warning || style == AlertStyle::Informational || style == AlertStyle::Critical;
}

// What an application-modal alert shows: its texts, its buttons from the first (the default,
// rightmost on screen) on, and the optional "do not ask again" check box.
struct AlertRecord {
    std::string messageText;
    std::string informativeText;
    AlertStyle style { AlertStyle::Warning };
    std::vector<std::string> buttons;
    bool showsSuppressionButton { false };
    std::string suppressionButtonTitle;

    static void fields(auto& self, auto& visit)
    {
        visit("messageText", self.messageText);
        visit("informativeText", self.informativeText);
        visit("style", self.style);
        visit("buttons", self.buttons);
        visit("showsSuppressionButton", self.showsSuppressionButton);
        visit("suppressionButtonTitle", self.suppressionButtonTitle);
    }
    bool operator==(const AlertRecord&) const = default;
};

// How the user ended the alert: the index of the button (0 for the first) and the state of the
// check box when there was one.
struct AlertReply {
    std::int64_t buttonIndex { 0 };
    bool suppressed { false };

    static void fields(auto& self, auto& visit)
    {
        visit("buttonIndex", self.buttonIndex);
        visit("suppressed", self.suppressed);
    }
    bool operator==(const AlertReply&) const = default;
};

// Shows the alert and answers once the user has ended it. The caller waits: the alert is modal.
// An alert without buttons is refused; the platform gives every alert at least one.
struct RunAlertRequest {
    static constexpr const char* name = "alert.run";
    using Reply = AlertReply;
    AlertRecord alert;
    static void fields(auto& self, auto& visit) { visit("alert", self.alert); }
};

} // namespace protocol
