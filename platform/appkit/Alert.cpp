/*
 * Fills in default titles, sends the alert as one blocking request and turns the answer into a
 * return value.
 */
#include "platform/appkit/Alert.h"

#include "platform/appkit/Connection.h"

namespace platform {

ModalResponse Alert::runModal()
{
    if (m_record.buttons.empty())
        m_record.buttons.push_back("OK");
    if (m_record.showsSuppressionButton && m_record.suppressionButtonTitle.empty())
        m_record.suppressionButtonTitle = "Do not show this message again";
    auto lastButton = static_cast<std::int64_t>(m_record.buttons.size()) - 1;
    // Cleared before the request, so a run that gets no answer does not report the previous run's
    // check box.
    m_suppressed = false;

    auto answer = Connection::shared().request(protocol::RunAlertRequest { m_record });
    if (!answer)
        return AlertFirstButtonReturn + lastButton;
    auto index = answer->buttonIndex;
    // With two buttons, an answer of 5 becomes index 1 and returns 1001.
    if (index < 0 || index > lastButton)
        index = lastButton;
    m_suppressed = m_record.showsSuppressionButton && answer->suppressed;
    return AlertFirstButtonReturn + index;
}

} // namespace platform
