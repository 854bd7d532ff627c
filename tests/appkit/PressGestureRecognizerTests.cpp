/*
 * Checks when a held touch on a button counts as a press, when it stays a tap, and which touches a
 * recognizer takes notice of. Touches go in through the shared TouchBarClient, addressed by the
 * button's view id, and time passes only as the tests advance the virtual loop. The recognizer's
 * action appends each state to one list and the button's action counts taps, so every test
 * compares those two records.
 */
#include "platform/appkit/Button.h"
#include "platform/appkit/PressGestureRecognizer.h"
#include "platform/appkit/TouchBarClient.h"
#include "platform/foundation/RunLoop.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::GestureRecognizerState;
using platform::PressGestureRecognizer;
using protocol::TouchInput;

// A button with a press recognizer on it, touched as the system would route touches.
class PressGestureRecognizerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override
    {
        button = platform::Button::buttonWithTitle("Hold me", [this](platform::Button&) { ++taps; });
        // The state is read during the callback, because the recognizer is back at possible once a
        // press is over.
        recognizer = std::make_shared<PressGestureRecognizer>([this](PressGestureRecognizer& sender) { states.push_back(sender.state()); });
        recognizer->setMinimumPressDuration(0.25);
        recognizer->setAllowedTouchTypes(platform::TouchTypeMaskDirect);
        button->addGestureRecognizer(recognizer);
    }

    void send(TouchInput::Phase phase, TouchInput::Type type = TouchInput::Type::Direct)
    {
        TouchInput touch;
        touch.view = button->viewId();
        touch.phase = phase;
        touch.touchType = type;
        platform::TouchBarClient::shared().handleTouch(touch);
        // Lets work queued by the touch finish before the test looks at states or taps.
        loop->runUntilIdle();
    }

    // Another name for the base class's loop, not a second owner of it.
    const std::shared_ptr<platform::RunLoop>& loop = mainLoop.loop;
    std::shared_ptr<platform::Button> button;
    std::shared_ptr<PressGestureRecognizer> recognizer;
    std::vector<GestureRecognizerState> states;
    int taps = 0;
};

TEST_F(PressGestureRecognizerTest, BeginsExactlyAtTheMinimumDurationAndOwnsTheTouch)
{
    send(TouchInput::Phase::Began);
    // The four steps add up to 0.25 less 1/1024. All are sums of powers of two, which a double
    // holds exactly, so no rounding blurs the boundary.
    loop->advance(0.125);
    loop->advance(0.0625);
    loop->advance(0.03125);
    loop->advance(0.03125 - 1.0 / 1024);
    EXPECT_TRUE(states.empty()) << "recognised before the minimum duration";
    EXPECT_EQ(recognizer->state(), GestureRecognizerState::possible);

    loop->advance(1.0 / 1024);
    EXPECT_EQ(states, std::vector { GestureRecognizerState::began });

    send(TouchInput::Phase::Moved);
    send(TouchInput::Phase::Ended);
    EXPECT_EQ(states, (std::vector { GestureRecognizerState::began, GestureRecognizerState::changed, GestureRecognizerState::ended }));
    EXPECT_EQ(taps, 0) << "a recognised press is not also a tap";
    // After the end it is ready for the next touch.
    EXPECT_EQ(recognizer->state(), GestureRecognizerState::possible);
}

TEST_F(PressGestureRecognizerTest, ATouchLiftedEarlyIsATapAndNoPress)
{
    send(TouchInput::Phase::Began);
    loop->advance(0.125);
    send(TouchInput::Phase::Ended);
    // Goes well past the minimum duration, to show that lifting the finger ended the wait and no
    // late press arrives.
    loop->advance(1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(taps, 1);

    // The next hold is recognised from its own start.
    send(TouchInput::Phase::Began);
    loop->advance(0.25);
    EXPECT_EQ(states, std::vector { GestureRecognizerState::began });
}

TEST_F(PressGestureRecognizerTest, ACancelledHoldSendsCancelledAndNoTap)
{
    send(TouchInput::Phase::Began);
    // Twice the minimum duration, yet began is sent once.
    loop->advance(0.5);
    send(TouchInput::Phase::Cancelled);
    EXPECT_EQ(states, (std::vector { GestureRecognizerState::began, GestureRecognizerState::cancelled }));
    EXPECT_EQ(taps, 0);
}

TEST_F(PressGestureRecognizerTest, TouchesOfAnotherTypeAreNotSeen)
{
    send(TouchInput::Phase::Began, TouchInput::Type::Indirect);
    loop->advance(1);
    send(TouchInput::Phase::Ended, TouchInput::Type::Indirect);
    EXPECT_TRUE(states.empty());
    // The button still takes the indirect touch as a tap; only the recognizer passes over it.
    EXPECT_EQ(taps, 1);

    // A finger on the bar is a direct touch, which a recognizer left at its default ignores.
    auto untouched = std::make_shared<PressGestureRecognizer>([this](PressGestureRecognizer& sender) { states.push_back(sender.state()); });
    // Both recognizers write to the same list, so the first must go, or its began would show up
    // below.
    button->removeGestureRecognizer(recognizer);
    button->addGestureRecognizer(untouched);
    send(TouchInput::Phase::Began);
    loop->advance(1);
    send(TouchInput::Phase::Ended);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(taps, 2);
}

TEST_F(PressGestureRecognizerTest, ARecognizerOnAnAncestorSeesTouchesOnItsSubviews)
{
    auto container = std::make_shared<platform::View>();
    auto outer = std::make_shared<PressGestureRecognizer>([this](PressGestureRecognizer& sender) { states.push_back(sender.state()); });
    outer->setMinimumPressDuration(0.5);
    outer->setAllowedTouchTypes(platform::TouchTypeMaskDirect);
    // Without this the button's own recognizer would begin at 0.25 seconds and add its states to
    // the list. The touches still name the button, so the states recorded can only come from the
    // container's recognizer.
    button->removeGestureRecognizer(recognizer);
    container->addSubview(button);
    container->addGestureRecognizer(outer);
    send(TouchInput::Phase::Began);
    loop->advance(0.5);
    send(TouchInput::Phase::Ended);
    // No Moved was sent, so there is no changed between the two.
    EXPECT_EQ(states, (std::vector { GestureRecognizerState::began, GestureRecognizerState::ended }));
    EXPECT_EQ(taps, 0);
}

} // namespace
