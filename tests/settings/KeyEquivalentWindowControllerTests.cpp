#include "desktop/WindowServer.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "settings/keyequivalents/KeyEquivalentWindowController.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

using platform::EventModifierFlags::CapsLock;
using platform::EventModifierFlags::Command;
using platform::EventModifierFlags::Control;
using platform::EventModifierFlags::Function;
using platform::EventModifierFlags::Option;
using platform::EventModifierFlags::Shift;
using vantory::KeyEquivalentWindowController;

namespace {

// These are key codes and not characters. A has code 0, so 0 is a real key here and does not mean
// "no key".
constexpr std::uint16_t keyH = 4;
constexpr std::uint16_t keyQ = 12;
constexpr std::uint16_t keyW = 13;
constexpr std::uint16_t keyA = 0;
constexpr std::uint16_t keyDelete = 51;

// Records the names of the actions that reach it, in order, so a test can tell whether a table
// entry led to an action.
class CommandController : public KeyEquivalentWindowController {
public:
    using KeyEquivalentWindowController::KeyEquivalentWindowController;
    void cancelOperation(platform::Object*) { actions.push_back("cancelOperation:"); }
    void deleteBackward(platform::Object*) { actions.push_back("deleteBackward:"); }
    // Actions are looked up by name, so SetUp calls this before it makes a controller and before a
    // key is pressed.
    static void describe()
    {
        platform::ClassBuilder<CommandController>("CommandController", "KeyEquivalentWindowController")
            .action("cancelOperation:", &CommandController::cancelOperation)
            .action("deleteBackward:", &CommandController::deleteBackward)
            .add();
    }
    std::vector<std::string> actions;
};

class QuitCounter : public platform::ApplicationDelegate {
public:
    platform::ApplicationTerminateReply applicationShouldTerminate(platform::Application&) override
    {
        ++requests;
        // Refusing to quit lets the request be counted while the application under test keeps
        // running for the next row.
        return platform::ApplicationTerminateReply::Cancel;
    }
    int requests { 0 };
};

struct KeyEquivalentTest : ::testing::Test {
    // Declared first, so it is built before the controller and the delegate and destroyed after
    // them.
    testsupport::TestDesktop desktop { testsupport::TestDesktop::Options { true } };
    std::shared_ptr<CommandController> controller;
    std::shared_ptr<QuitCounter> quits = std::make_shared<QuitCounter>();

    void SetUp() override
    {
        CommandController::describe();
        platform::Application::shared().setDelegate(quits);
        controller = std::make_shared<CommandController>(platform::Window::make());
        controller->showWindow(nullptr);
        desktop.runUntilIdle();
    }

    // Sends the press in through the window server and not straight to the controller, so the
    // route through the application is tested too. The desktop then runs until idle, so the
    // effects are complete when this returns.
    void press(std::uint16_t keyCode, std::uint64_t modifiers)
    {
        desktop.stepTime();
        ASSERT_TRUE(desktop::WindowServer::install(desktop.system()).pressKey(keyCode, modifiers));
        desktop.runUntilIdle();
    }

    // This is a running total, so tests take its value before a press and compare the difference.
    std::size_t passedOn() const { return platform::ApplicationResponder::shared().unansweredKeyDowns(); }
};

} // namespace

TEST_F(KeyEquivalentTest, StartsWithAnEmptyTableAndEscapeAsItsEquivalent)
{
    EXPECT_TRUE(controller->keyboardSelectors().empty());
    EXPECT_EQ(controller->escapeEquivalent(), std::string(1, '\x1b'));
}

TEST_F(KeyEquivalentTest, AnEmptyTablePassesEveryKeyPressOn)
{
    auto before = passedOn();
    for (auto [key, modifiers] : { std::pair { keyQ, Command }, { keyW, Command }, { keyA, std::uint64_t { 0 } } })
        press(key, modifiers);
    EXPECT_EQ(passedOn(), before + 3);
    EXPECT_TRUE(controller->actions.empty());
    EXPECT_EQ(quits->requests, 0);
}

TEST_F(KeyEquivalentTest, AnEntryMatchesOnlyItsExactShiftOptionAndCommand)
{
    // CommandController has no "terminate:" action; that one travels on to the application, which
    // asks the delegate, and so it shows up in quits and not in actions.
    controller->setKeyboardSelectors({
        { keyH, { "cancelOperation:", Command } },
        { keyW, { "cancelOperation:", Command } },
        { keyQ, { "terminate:", Command } },
    });
    // Shift, Option and Command are compared, and the other bits are masked out first. Control
    // with Command is reduced to Command and matches the W entry; Shift with Command stays as it
    // is and does not. A row that expects neither a cancel nor a quit expects the press to be
    // passed on.
    const struct {
        const char* what;
        std::uint16_t key;
        std::uint64_t modifiers;
        int cancels;
        int quits;
    } cases[] = {
        { "Command-Q quits", keyQ, Command, 0, 1 },
        { "Option-Command-Q is not in the table", keyQ, Option | Command, 0, 0 },
        { "Shift-Command-Q is not in the table", keyQ, Shift | Command, 0, 0 },
        { "plain Q is not in the table", keyQ, 0, 0, 0 },
        { "Command-W cancels", keyW, Command, 1, 0 },
        { "Command-H cancels", keyH, Command, 1, 0 },
        { "Shift-Command-W does not match", keyW, Shift | Command, 0, 0 },
        { "Control is not compared", keyW, Control | Command, 1, 0 },
        { "nor Caps Lock, Function or device bits", keyW, CapsLock | Function | 0x108 | Command, 1, 0 },
        { "another key with Command passes on", keyA, Command, 0, 0 },
    };
    for (const auto& row : cases) {
        // The rows share one controller and one delegate, so what the previous row left is cleared
        // first.
        controller->actions.clear();
        quits->requests = 0;
        auto before = passedOn();
        press(row.key, row.modifiers);
        EXPECT_EQ(static_cast<int>(controller->actions.size()), row.cancels) << row.what;
        EXPECT_EQ(quits->requests, row.quits) << row.what;
        bool matched = row.cancels + row.quits > 0;
        EXPECT_EQ(passedOn(), before + (matched ? 0 : 1)) << row.what << ": unmatched presses go on up the chain, unchanged";
        if (!matched) {
            // Looked at for unmatched rows alone; after a match it would still hold an earlier
            // press. It compares the full flags, including bits that the matching ignores.
            EXPECT_EQ(platform::ApplicationResponder::shared().lastUnansweredKeyDown().modifierFlags, row.modifiers) << row.what;
        }
    }
}

TEST_F(KeyEquivalentTest, AnEntryWithoutModifiersAnswersTheBareKeyWithOrWithoutControlAndNothingElse)
{
    // Modifiers 0 is an exact demand and not a wildcard: Shift leaves a bit set after masking and
    // fails, while Control is masked away, leaves 0 and matches.
    controller->setKeyboardSelectors({ { keyDelete, { "deleteBackward:", 0 } } });
    const struct {
        std::uint64_t modifiers;
        bool matches;
    } cases[] = { { 0, true }, { Control, true }, { Shift, false }, { Option, false }, { Command, false } };
    for (const auto& row : cases) {
        controller->actions.clear();
        press(keyDelete, row.modifiers);
        EXPECT_EQ(controller->actions.size(), row.matches ? 1u : 0u) << "modifiers " << row.modifiers;
    }
}

TEST_F(KeyEquivalentTest, TheActionGoesToTheFirstResponderThatAnswersIt)
{
    class Answering : public platform::View {
    public:
        void cancelOperation(platform::Object*) { ++cancels; }
        int cancels { 0 };
    };
    // Registered under the same action name that the controller has, so both could answer it.
    platform::ClassBuilder<Answering>("AnsweringView", "View").action("cancelOperation:", &Answering::cancelOperation).add();
    auto view = std::make_shared<Answering>();
    controller->window()->contentView()->addSubview(view);
    // The search for an answer starts at the first responder, so the view comes before the
    // controller.
    controller->window()->makeFirstResponder(view.get());
    controller->setKeyboardSelectors({ { keyW, { "cancelOperation:", Command } } });

    press(keyW, Command);
    EXPECT_EQ(view->cancels, 1);
    // The first object that answers ends the search, so the controller's own cancelOperation is
    // not run as well.
    EXPECT_TRUE(controller->actions.empty());
}
