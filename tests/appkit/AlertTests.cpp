/*
 * Checks modal alerts from both ends: the response that `runModal` gives the app, and the record
 * the desktop keeps of what was shown. A test sets the user's answer first, because `runModal`
 * returns only once the alert has been answered. A queued answer serves one alert, a standing
 * answer serves those after the queue, and without either the last button is taken. The last test
 * sends requests straight to the system to reach the checks made there.
 */
#include "desktop/AlertServer.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Connection.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

using platform::Alert;
using platform::AlertStyle;
using protocol::AlertRecord;
using testsupport::TestDesktop;

namespace {

struct AlertTest : ::testing::Test {
    TestDesktop desktop { TestDesktop::Options { true } };

    // Builds a new alert at each call. Cancel comes last on purpose: several tests expect the last
    // button as the fallback answer.
    static Alert threeButtons()
    {
        Alert alert;
        alert.setMessageText("Save the changes?");
        alert.setInformativeText("They are lost otherwise.");
        alert.setAlertStyle(AlertStyle::Critical);
        alert.addButtonWithTitle("Save");
        alert.addButtonWithTitle("Don't Save");
        alert.addButtonWithTitle("Cancel");
        return alert;
    }
};

// The response is 1000 plus the button's position, counted from 0 in the order of adding, so
// "Don't Save" at 1 gives 1001.
TEST_F(AlertTest, EachButtonEndsTheRunWithItsOwnReturnValue)
{
    const struct {
        std::int64_t button;
        platform::ModalResponse expected;
    } cases[] = { { 0, 1000 }, { 1, 1001 }, { 2, 1002 } };
    for (const auto& row : cases) {
        desktop.answerNextAlert(row.button);
        auto alert = threeButtons();
        EXPECT_EQ(alert.runModal(), row.expected) << "button " << row.button;
    }
    ASSERT_EQ(desktop.shownAlerts().size(), 3u);
    const auto& shown = desktop.shownAlerts().front();
    EXPECT_EQ(shown.process, *desktop.appProcess());
    EXPECT_EQ(shown.alert.messageText, "Save the changes?");
    EXPECT_EQ(shown.alert.informativeText, "They are lost otherwise.");
    EXPECT_EQ(shown.alert.style, AlertStyle::Critical);
    EXPECT_EQ(shown.alert.buttons, (std::vector<std::string> { "Save", "Don't Save", "Cancel" }));
    EXPECT_FALSE(shown.alert.showsSuppressionButton);
}

TEST_F(AlertTest, UnansweredAlertEndsWithItsLastButton)
{
    auto alert = threeButtons();
    EXPECT_EQ(alert.runModal(), 1002) << "the cancel, so nothing waits on a user who is not there";
    ASSERT_EQ(desktop.shownAlerts().size(), 1u);
    // The record holds the index of the button, 2, not the response 1002.
    EXPECT_EQ(desktop.shownAlerts()[0].answer.buttonIndex, 2);
}

// The queued 0 and 2 serve the first two runs, giving 1000 and 1002. The standing answer 1 then
// serves the rest, although it was set first.
TEST_F(AlertTest, QueuedAnswersComeBeforeTheStandingOneAndAreUsedInOrder)
{
    desktop.answerAlerts(1);
    desktop.answerNextAlert(0);
    desktop.answerNextAlert(2);
    std::vector<platform::ModalResponse> responses;
    for (int run = 0; run < 4; ++run) {
        auto alert = threeButtons();
        responses.push_back(alert.runModal());
    }
    EXPECT_EQ(responses, (std::vector<platform::ModalResponse> { 1000, 1002, 1001, 1001 }));
}

TEST_F(AlertTest, AnswerNamingNoButtonCountsAsTheLast)
{
    // One below the range, one just past the three buttons, and one too big for 32 bits, which
    // would become 0 and pick the first button if it were cut down to that size.
    for (std::int64_t wrong : { std::int64_t(-1), std::int64_t(3), std::int64_t(1) << 40 }) {
        desktop.answerNextAlert(wrong);
        auto alert = threeButtons();
        EXPECT_EQ(alert.runModal(), 1002) << "answer " << wrong;
    }
}

TEST_F(AlertTest, AlertWithoutButtonsGetsOneOkButton)
{
    desktop.answerNextAlert(0);
    Alert alert;
    alert.setMessageText("Done.");
    EXPECT_EQ(alert.runModal(), 1000);
    ASSERT_EQ(desktop.shownAlerts().size(), 1u);
    EXPECT_EQ(desktop.shownAlerts()[0].alert.buttons, (std::vector<std::string> { "OK" }));
    EXPECT_EQ(desktop.shownAlerts()[0].alert.style, AlertStyle::Warning) << "the style of a new alert";
}

TEST_F(AlertTest, SuppressionStateComesBackOnlyWhenTheCheckBoxWasShown)
{
    desktop.answerNextAlert(1, true);
    auto plain = threeButtons();
    plain.runModal();
    EXPECT_FALSE(plain.suppressionState()) << "no check box, nothing to tick";

    // The same answer as before, ticked box included; only the alert differs, so the check box
    // alone accounts for the other result.
    desktop.answerNextAlert(1, true);
    auto asking = threeButtons();
    asking.setShowsSuppressionButton(true);
    asking.setSuppressionButtonTitle("Do not ask again");
    EXPECT_EQ(asking.runModal(), 1001);
    EXPECT_TRUE(asking.suppressionState());
    EXPECT_EQ(desktop.shownAlerts().back().alert.suppressionButtonTitle, "Do not ask again");

    asking.runModal();
    EXPECT_FALSE(asking.suppressionState()) << "each run starts unticked; the default answer leaves it so";
}

TEST(AlertWithoutSystem, EndsWithItsLastButton)
{
    TestDesktop desktop;
    // With no connection the alert cannot be shown, and `runModal` answers by itself: the last of
    // two buttons, 1000 + 1.
    platform::Connection::setShared(nullptr);
    Alert alert;
    alert.addButtonWithTitle("Visit Website");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_TRUE(desktop.shownAlerts().empty());
}

TEST_F(AlertTest, SystemRefusesAnAlertItCannotShow)
{
    auto pid = *desktop.appProcess();
    // Builds the request by hand, since `Alert` adds an OK button when it has none and so could
    // not send an empty list.
    auto body = [](nlohmann::json buttons, nlohmann::json style) {
        return nlohmann::json { { "alert", { { "messageText", "m" }, { "informativeText", "" }, { "style", style }, { "buttons", buttons }, { "showsSuppressionButton", false }, { "suppressionButtonTitle", "" } } } };
    };
    EXPECT_FALSE(desktop.system().dispatch(pid, protocol::RunAlertRequest::name, body(nlohmann::json::array(), 1))) << "no button";
    EXPECT_FALSE(desktop.system().dispatch(pid, protocol::RunAlertRequest::name, body({ "OK" }, 7))) << "no such style";
    EXPECT_FALSE(desktop.system().dispatch(pid, protocol::RunAlertRequest::name, body(std::vector<std::string>(17, "B"), 1))) << "too many buttons";
    EXPECT_TRUE(desktop.system().dispatch(pid, protocol::RunAlertRequest::name, body({ "OK" }, 1)));
    EXPECT_EQ(desktop.shownAlerts().size(), 1u) << "only the sound one is shown";
}

} // namespace
