#pragma once

#include "protocol/AlertMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using AlertStyle = protocol::AlertStyle;

// What ended a modal run. The buttons of an alert answer with the first-button return value
// plus their position: 1000 for the first, 1001 for the second, and so on.
using ModalResponse = std::int64_t;
constexpr ModalResponse AlertFirstButtonReturn = 1000;
constexpr ModalResponse AlertSecondButtonReturn = 1001;
constexpr ModalResponse AlertThirdButtonReturn = 1002;

// An application-modal alert. runModal() hands it to the system and waits for the user's
// answer; the system shows it and says which button ended it.
class Alert {
public:
    const std::string& messageText() const { return m_record.messageText; }
    void setMessageText(std::string text) { m_record.messageText = std::move(text); }
    const std::string& informativeText() const { return m_record.informativeText; }
    void setInformativeText(std::string text) { m_record.informativeText = std::move(text); }
    AlertStyle alertStyle() const { return m_record.style; }
    void setAlertStyle(AlertStyle style) { m_record.style = style; }

    // Buttons in the order added; the first is the default button.
    void addButtonWithTitle(std::string title) { m_record.buttons.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return m_record.buttons; }

    // A "do not ask again" check box under the texts; its state after the run is
    // suppressionState().
    bool showsSuppressionButton() const { return m_record.showsSuppressionButton; }
    void setShowsSuppressionButton(bool shows) { m_record.showsSuppressionButton = shows; }
    // The check box's title; empty shows the platform's own ("Do not show this message again").
    void setSuppressionButtonTitle(std::string title) { m_record.suppressionButtonTitle = std::move(title); }
    bool suppressionState() const { return m_suppressed; }

    // Blocks until the user ends the alert. An alert without buttons gets one "OK" button first.
    // Without a system to show it, or when the system's answer names no button, the alert
    // counts as dismissed with its last button, the one that cancels.
    ModalResponse runModal();

    // What the system is shown.
    const protocol::AlertRecord& record() const { return m_record; }

private:
    protocol::AlertRecord m_record;
    bool m_suppressed { false };
};

} // namespace platform
