/*
 * Supplies the fixture and the recording responders that the window tests share. The fixture
 * registers the recorders' classes, and a test then sends input through pressKey or click, which
 * hand it to the window server and run the desktop until it is idle. When either returns, the
 * recorders' vectors can be checked at once. The recorders also pass key-downs on to their base
 * class, so one press can be seen at several places in the responder chain.
 */
#pragma once

#include "desktop/WindowServer.h"
#include "platform/appkit/ApplicationResponder.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowClient.h"
#include "platform/appkit/WindowController.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace windowtest {

using platform::EventModifierFlags::Command;
using platform::EventModifierFlags::Control;
using platform::EventModifierFlags::Option;
using platform::EventModifierFlags::Shift;

// These are key codes, not characters. Being constexpr, they can stand in a braced list of
// std::uint16_t, where a non-constant std::uint32_t would be a narrowing error.
inline constexpr std::uint32_t keyEscape = 53;
inline constexpr std::uint32_t keyW = 13;
inline constexpr std::uint32_t keyQ = 12;

// A responder that notes the actions and key presses that reach it.
class RecordingResponder : public platform::Responder {
public:
    void cancelOperation(platform::Object*) { calls.push_back("cancelOperation:"); }
    void selectAll(platform::Object*) { calls.push_back("selectAll:"); }
    void keyDown(const platform::KeyEvent& event) override
    {
        keys.push_back(event.keyCode);
        Responder::keyDown(event);
    }

    // Leaves selectAll: out although the method exists, so sending that action to this responder
    // returns false. AnActionWithATargetReachesOnlyThatTarget depends on it.
    static void describe()
    {
        platform::ClassBuilder<RecordingResponder>("RecordingResponder", "Responder")
            .action("cancelOperation:", &RecordingResponder::cancelOperation)
            .add();
    }

    std::vector<std::string> calls;
    std::vector<std::uint16_t> keys;
};

// A window controller that notes its loading, its window's closing and what reaches it.
class RecordingWindowController : public platform::WindowController {
public:
    using WindowController::WindowController;

    std::string windowNibName() const override { return nibName; }
    void windowDidLoad() override { ++didLoad; }
    void windowWillClose(const platform::Notification& notification) override
    {
        closedWindows.push_back(notification.object);
    }
    void cancelOperation(platform::Object* sender)
    {
        calls.push_back("cancelOperation:");
        senders.push_back(sender);
    }
    void keyDown(const platform::KeyEvent& event) override
    {
        keys.push_back(event.keyCode);
        // Lets the key-down go on past the controller, where ApplicationResponder counts it as
        // unanswered. Without this call that count would not rise.
        WindowController::keyDown(event);
    }

    static void describe()
    {
        platform::ClassBuilder<RecordingWindowController>("RecordingWindowController", "WindowController")
            .action("cancelOperation:", &RecordingWindowController::cancelOperation)
            .add();
    }

    // Set this before the first window() or showWindow() call, which loads the file of this name.
    // ShownWindow leaves it alone because it passes a window to the constructor.
    std::string nibName;
    int didLoad { 0 };
    // Addresses for comparison only. They keep no window alive, so don't dereference them.
    std::vector<const void*> closedWindows;
    std::vector<std::string> calls;
    std::vector<platform::Object*> senders;
    std::vector<std::uint16_t> keys;
};

// The test desktop with the app under test connected, and the system's window server.
class WindowTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so both classes are registered anew each
    // time. Window files refer to the controller by the name registered here.
    WindowTest()
    {
        RecordingResponder::describe();
        RecordingWindowController::describe();
    }

    desktop::WindowServer& server() { return desktop::WindowServer::install(desktop.system()); }

    // A key press in the system's key window, delivered before this returns.
    bool pressKey(std::uint32_t keyCode, std::uint64_t modifiers = 0)
    {
        desktop.stepTime();
        bool delivered = server().pressKey(keyCode, modifiers);
        desktop.runUntilIdle();
        return delivered;
    }

    void click(protocol::ViewId view, double x = 0, double y = 0)
    {
        desktop.stepTime();
        auto clicked = server().click(*desktop.appProcess(), view, x, y);
        // ASSERT_TRUE returns from this helper only, which must therefore be void. The calling
        // test goes on after a refused click, with the failure recorded.
        ASSERT_TRUE(clicked) << clicked.error().message;
        desktop.runUntilIdle();
    }

    // Keeps the order in which the server lists its windows, so a sheet's title comes after its
    // parent's.
    std::vector<std::string> shownTitles()
    {
        std::vector<std::string> titles;
        for (const auto& window : server().windows())
            titles.push_back(window.title());
        return titles;
    }

    testsupport::TestDesktop desktop { testsupport::TestDesktop::Options { true } };
};

} // namespace windowtest
