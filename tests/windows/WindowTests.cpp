/*
 * Checks a window from both sides: what the application's objects say, and what the system on the
 * other side lists, clicks and sends keys to. Keys and targetless actions are followed along the
 * responder chain, from the first responder through superviews and window to the controller, and
 * for actions on to the application and its delegate. Sheets, closing and loading a window from
 * its file come after. Changes to the window may reach the system on a later turn, so many cases
 * run the desktop until idle before asking it.
 */
#include "tests/windows/WindowFixture.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationDelegate.h"

using namespace windowtest;
using platform::ApplicationResponder;
using platform::Window;

namespace {

class RecordingView : public platform::View {
public:
    void keyDown(const platform::KeyEvent& event) override
    {
        keys.push_back(event.keyCode);
        // Passes the key on after noting it. Without this the event would stop here, and neither
        // the superviews nor the controller would see it.
        View::keyDown(event);
    }
    std::vector<std::uint16_t> keys;
};

// An application delegate that is a responder too, and refuses to quit so the test goes on.
class RecordingDelegate : public platform::ApplicationDelegate, public platform::Responder {
public:
    // Cancel keeps the process running after terminate:, so the rest of the test can go on; the
    // count shows that the request arrived.
    platform::ApplicationTerminateReply applicationShouldTerminate(platform::Application&) override
    {
        ++terminateRequests;
        return platform::ApplicationTerminateReply::Cancel;
    }
    void selectAll(platform::Object*) { calls.push_back("selectAll:"); }
    // Registers selectAll: under its action name. Actions are found through this description and
    // not through the C++ method, so it has to run before one is sent to the delegate.
    static void describe()
    {
        platform::ClassBuilder<RecordingDelegate>("RecordingDelegate", "Responder").action("selectAll:", &RecordingDelegate::selectAll).add();
    }
    int terminateRequests { 0 };
    std::vector<std::string> calls;
};

// Starts with the window on screen, key, and with the controller as its delegate, so that
// closings, keys and actions are recorded there. The plain WindowTest fixture serves the cases
// that need to begin without a window.
struct ShownWindow : WindowTest {
    std::shared_ptr<RecordingWindowController> controller;
    std::shared_ptr<Window> window;

    void SetUp() override
    {
        window = Window::make();
        window->setTitle("Preferences");
        window->setContentSize({ 500, 320 });
        controller = std::make_shared<RecordingWindowController>(window);
        window->setDelegate(controller);
        controller->showWindow(nullptr);
        // Lets the title and size set above reach the system before a test asks for them.
        desktop.runUntilIdle();
    }
};

} // namespace

TEST_F(ShownWindow, TheSystemListsItAsTheKeyWindowWithItsTitleAndSize)
{
    ASSERT_EQ(shownTitles(), std::vector<std::string> { "Preferences" });
    auto key = server().keyWindow();
    // An assertion, since the lines below read through the result, which is empty when no window
    // is key.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->id(), window->windowId());
    EXPECT_EQ(key->process, *desktop.appProcess());
    EXPECT_EQ(key->tree.properties["contentSize"], (nlohmann::json { { "width", 500.0 }, { "height", 320.0 } }));
    EXPECT_TRUE(window->isKeyWindow());

    window->setContentSize({ 480, 588 });
    // The window was already on screen, so the new size is not there at once; the system is asked
    // after the loop has run.
    desktop.runUntilIdle();
    EXPECT_EQ(server().keyWindow()->tree.properties["contentSize"]["height"], 588.0) << "changes reach the system on a later turn";
}

// The character \x1b is Escape. The key equivalent is tried before the key goes down the responder
// chain, so the button closes the window and the controller records no key.
TEST_F(ShownWindow, EscapeAsTheCloseButtonsKeyEquivalentClosesTheWindowAndTellsTheDelegate)
{
    window->standardWindowButton(platform::WindowButton::closeButton)->setKeyEquivalent("\x1b");
    ASSERT_TRUE(pressKey(keyEscape));
    EXPECT_TRUE(server().windows().empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller->closedWindows, std::vector<const void*> { window.get() });
    EXPECT_TRUE(controller->keys.empty()) << "a key equivalent is not also a key-down";
}

// The key equivalent matches the bare key: with Command held, Escape is an ordinary key-down and
// the window stays open. The controller's record is cumulative, so the second Escape brings it to
// 2.
TEST_F(ShownWindow, EscapeWithAModifierOrWithoutTheKeyEquivalentIsAKeyDown)
{
    window->standardWindowButton(platform::WindowButton::closeButton)->setKeyEquivalent("\x1b");
    pressKey(keyEscape, Command);
    EXPECT_EQ(controller->keys, std::vector<std::uint16_t> { keyEscape });
    EXPECT_EQ(shownTitles().size(), 1u);

    window->standardWindowButton(platform::WindowButton::closeButton)->setKeyEquivalent("");
    pressKey(keyEscape);
    EXPECT_EQ(controller->keys.size(), 2u);
    EXPECT_TRUE(controller->closedWindows.empty());
}

TEST_F(ShownWindow, ClickingTheCloseButtonClosesTheWindow)
{
    click(window->standardWindowButton(platform::WindowButton::closeButton)->viewId());
    EXPECT_TRUE(server().windows().empty());
    EXPECT_EQ(controller->closedWindows.size(), 1u);
}

// Without a close button, performClose has nothing to act through: the window stays visible and
// the delegate hears of no closing.
TEST_F(ShownWindow, AWindowThatIsNotClosableHasNoCloseButton)
{
    window->setClosable(false);
    EXPECT_FALSE(window->standardWindowButton(platform::WindowButton::closeButton));
    window->performClose(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller->closedWindows.empty());
}

// The path is inner, outer, the content view, the window, then the controller. Each recorder must
// hold the key exactly once, so a link that is skipped or visited twice shows up.
TEST_F(ShownWindow, KeyDownTravelsFromTheFirstResponderThroughItsSuperviewsAndTheWindowToTheController)
{
    auto outer = std::make_shared<RecordingView>();
    auto inner = std::make_shared<RecordingView>();
    outer->addSubview(inner);
    window->contentView()->addSubview(outer);
    ASSERT_TRUE(window->makeFirstResponder(inner.get()));
    // The application's responder is shared and may have counted keys before this test, so the
    // count is compared with this value and not with zero.
    auto unansweredBefore = ApplicationResponder::shared().unansweredKeyDowns();

    pressKey(keyW, Shift | Command);

    EXPECT_EQ(inner->keys, std::vector<std::uint16_t> { keyW });
    EXPECT_EQ(outer->keys, std::vector<std::uint16_t> { keyW });
    EXPECT_EQ(controller->keys, std::vector<std::uint16_t> { keyW });
    EXPECT_EQ(ApplicationResponder::shared().unansweredKeyDowns(), unansweredBefore + 1) << "past the controller nobody answers it";
    EXPECT_EQ(ApplicationResponder::shared().lastUnansweredKeyDown().modifierFlags, Shift | Command);
    EXPECT_EQ(ApplicationResponder::shared().lastUnansweredKeyDown().characters, "W");
}

// The view is in no window at all. It is refused even though it could be asked to take keys, and
// the window keeps the role itself.
TEST_F(ShownWindow, AViewOfAnotherWindowCannotBecomeFirstResponder)
{
    auto elsewhere = std::make_shared<RecordingView>();
    EXPECT_FALSE(window->makeFirstResponder(elsewhere.get()));
    EXPECT_EQ(window->firstResponder(), window.get());
}

// The inner view and the content view do not answer cancelOperation:, so the controller does. The
// sender stays the one given, however far the action travels.
TEST_F(ShownWindow, ATargetlessActionGoesUpTheChainToTheFirstResponderThatAnswersIt)
{
    auto inner = std::make_shared<RecordingView>();
    window->contentView()->addSubview(inner);
    ASSERT_TRUE(window->makeFirstResponder(inner.get()));

    EXPECT_TRUE(ApplicationResponder::sendAction("cancelOperation:", nullptr, inner.get()));
    EXPECT_EQ(controller->calls, std::vector<std::string> { "cancelOperation:" });
    EXPECT_EQ(controller->senders, std::vector<platform::Object*> { inner.get() });

    // Names are compared whole, and an action that nobody in the chain answers returns false and
    // leaves the controller's record at 1.
    EXPECT_FALSE(ApplicationResponder::sendAction("cancelOperation", nullptr, nullptr)) << "the colon is part of the name";
    EXPECT_FALSE(ApplicationResponder::sendAction("deleteBackward:", nullptr, nullptr));
    EXPECT_EQ(controller->calls.size(), 1u);
}

// Both objects answer cancelOperation:, with the second placed behind the controller in the chain.
// The walk ends at the first answer, so the second hears nothing.
TEST_F(ShownWindow, AResponderNearerTheFirstResponderAnswersFirst)
{
    auto responder = std::make_shared<RecordingResponder>();
    controller->setNextResponder(responder.get());
    EXPECT_TRUE(ApplicationResponder::sendAction("cancelOperation:", nullptr, nullptr));
    EXPECT_EQ(controller->calls.size(), 1u);
    EXPECT_TRUE(responder->calls.empty());
}

// When the window's chain has no answer, the application is asked, which handles terminate:, and
// then its delegate, which handles selectAll:. With the window closed there is no chain to start
// from, and the delegate is still reached.
TEST_F(ShownWindow, TheApplicationAndItsDelegateAnswerWhatTheWindowsDoNot)
{
    // Comes before the first action, because without the description selectAll: would not be found
    // on the delegate.
    RecordingDelegate::describe();
    auto delegate = std::make_shared<RecordingDelegate>();
    platform::Application::shared().setDelegate(delegate);

    EXPECT_TRUE(ApplicationResponder::sendAction("terminate:", nullptr, nullptr));
    EXPECT_EQ(delegate->terminateRequests, 1);
    EXPECT_TRUE(ApplicationResponder::sendAction("selectAll:", nullptr, nullptr));
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "selectAll:" });

    window->close();
    EXPECT_TRUE(ApplicationResponder::sendAction("selectAll:", nullptr, nullptr)) << "with no window at all";
    EXPECT_EQ(delegate->calls.size(), 2u);
}

// A target is asked directly and its refusal is final: selectAll: returns false and is not passed
// on to the key window's chain.
TEST_F(ShownWindow, AnActionWithATargetReachesOnlyThatTarget)
{
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(ApplicationResponder::sendAction("cancelOperation:", responder.get(), nullptr));
    EXPECT_EQ(responder->calls, std::vector<std::string> { "cancelOperation:" });
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_FALSE(ApplicationResponder::sendAction("selectAll:", responder.get(), nullptr)) << "not described for its class";
}

// Follows a sheet through its life: it takes the key state from its parent, blocks a second sheet
// while attached, and gives the key state back when it ends.
TEST_F(ShownWindow, ASheetIsShownOnItsParentAsKeyAndEndsOnceWithItsReturnCode)
{
    auto sheet = Window::make();
    sheet->setTitle("Sheet");
    std::vector<platform::ModalResponseCode> endings;
    ASSERT_TRUE(window->beginSheet(sheet, [&](platform::ModalResponseCode code) { endings.push_back(code); }));
    desktop.runUntilIdle();

    EXPECT_EQ(sheet->sheetParent(), window.get());
    EXPECT_EQ(window->attachedSheet(), sheet);
    EXPECT_TRUE(sheet->isKeyWindow());
    ASSERT_EQ(shownTitles(), (std::vector<std::string> { "Preferences", "Sheet" }));
    EXPECT_EQ(server().keyWindow()->sheetParent(), window->windowId());
    EXPECT_FALSE(window->beginSheet(Window::make(), nullptr)) << "one sheet at a time";

    window->endSheet(*sheet, platform::ModalResponseOK);
    // A second end for the same sheet is ignored. The handler has run once with 1, the value of
    // OK, and the later Cancel adds nothing.
    window->endSheet(*sheet, platform::ModalResponseCancel);
    desktop.runUntilIdle();
    EXPECT_EQ(endings, std::vector<platform::ModalResponseCode> { 1 });
    EXPECT_EQ(sheet->sheetParent(), nullptr);
    EXPECT_EQ(shownTitles(), std::vector<std::string> { "Preferences" });
    EXPECT_TRUE(window->isKeyWindow());
}

// The handler receives 0, the value of Cancel, during close itself: the endings are checked before
// the loop runs. The system then lists neither window, so the sheet does not outlive its parent.
TEST_F(ShownWindow, ClosingAWindowEndsItsSheetAsCancelled)
{
    auto sheet = Window::make();
    std::vector<platform::ModalResponseCode> endings;
    window->beginSheet(sheet, [&](platform::ModalResponseCode code) { endings.push_back(code); });
    window->close();
    EXPECT_EQ(endings, std::vector<platform::ModalResponseCode> { 0 });
    desktop.runUntilIdle();
    EXPECT_TRUE(server().windows().empty());
}

// Asks the system directly and reads its answer. The same button is refused before its window is
// shown, accepted while it is on screen, and refused again once it is ordered out.
TEST_F(WindowTest, AClickOnAViewOfNoWindowOnScreenIsRefusedByTheSystem)
{
    auto window = Window::make();
    auto button = std::make_shared<platform::Button>();
    window->contentView()->addSubview(button);
    EXPECT_FALSE(server().click(*desktop.appProcess(), button->viewId()));
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(server().click(*desktop.appProcess(), button->viewId()));
    window->orderOut(nullptr);
    EXPECT_FALSE(server().click(*desktop.appProcess(), button->viewId()));
}

// The file is read when the window is first needed, not when the controller is made, and asking
// isWindowLoaded does not trigger it. A second showWindow uses the window already there, so
// didLoad stays at 1.
TEST_F(WindowTest, AWindowControllerLoadsItsWindowFromItsFileOnFirstUse)
{
    desktop.writeFile("Applications/Vantory.app/Contents/Resources/Base.lproj/TestWindow.json", R"({
        "owner": { "class": "RecordingWindowController", "outlets": { "window": "window" } },
        "objects": [ { "class": "Window", "id": "window", "title": "From the file", "outlets": { "delegate": "owner" } } ]
    })");
    auto controller = std::make_shared<RecordingWindowController>();
    // Names the file without its extension or language folder; it has to be set before the window
    // is first asked for.
    controller->nibName = "TestWindow";
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_EQ(controller->didLoad, 0);

    controller->showWindow(nullptr);
    controller->showWindow(nullptr);
    desktop.runUntilIdle();
    ASSERT_TRUE(controller->isWindowLoaded()) << (controller->loadError() ? controller->loadError()->message : "");
    EXPECT_EQ(controller->didLoad, 1);
    EXPECT_EQ(shownTitles(), std::vector<std::string> { "From the file" });
    EXPECT_EQ(controller->window()->windowController(), controller.get());

    controller->window()->performClose(nullptr);
    EXPECT_EQ(controller->closedWindows.size(), 1u) << "the file made the controller the window's delegate";
}

// Asking for the window is what starts the load. When it fails, the result is null, the error
// names the file, and didLoad is not counted, so code run there can rely on a window.
TEST_F(WindowTest, AWindowControllerWhoseFileIsMissingHasNoWindowAndSaysWhy)
{
    auto controller = std::make_shared<RecordingWindowController>();
    controller->nibName = "NoSuchWindow";
    EXPECT_FALSE(controller->window());
    ASSERT_TRUE(controller->loadError());
    EXPECT_NE(controller->loadError()->message.find("NoSuchWindow"), std::string::npos);
    EXPECT_EQ(controller->didLoad, 0);
}

// The sheet was shown last, so it comes second in the report and is key, while its parent is not.
// An ordinary window reports null as its sheet parent; a sheet reports the parent's window id.
TEST_F(ShownWindow, TheStateReportListsWindowsAndSheetsFrontLast)
{
    auto sheet = Window::make();
    sheet->setTitle("Sheet");
    window->beginSheet(sheet, nullptr);
    desktop.runUntilIdle();
    auto report = server().stateReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["title"], "Preferences");
    EXPECT_EQ(report[0]["key"], false);
    EXPECT_EQ(report[0]["sheetParent"], nullptr);
    EXPECT_EQ(report[1]["title"], "Sheet");
    EXPECT_EQ(report[1]["key"], true);
    EXPECT_EQ(report[1]["sheetParent"], window->windowId());
    EXPECT_EQ(report[1]["pid"], *desktop.appProcess());
    EXPECT_EQ(report[1]["role"], "window");
    EXPECT_EQ(report[1]["tree"]["kind"], "window");
}
