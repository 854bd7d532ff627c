/*
 * Loads interface descriptions written as JSON and checks what comes out: objects by id, outlets,
 * actions, bindings and localized strings, or an error that names the offending part. Most cases
 * pass literal text through the fixture's load with the fixture's controller as owner, then fetch
 * objects back by id with the object template. Those that click first put the window on screen,
 * since a click travels through the system to a view shown there. The last case goes through real
 * files in the application's resources instead, where the kind and size of a file matter.
 */
#include "tests/windows/WindowFixture.h"

#include "platform/appkit/InterfaceFile.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TabViewController.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>

using namespace windowtest;
using platform::InterfaceFile;

namespace {

// The owner starts without a window, so a window it has after a load came from the file's own
// "window" outlet. It records the actions and senders that reach it.
struct InterfaceFileTest : WindowTest {
    std::shared_ptr<RecordingWindowController> owner = std::make_shared<RecordingWindowController>();

    // The name given here, "Test", is also the name of the strings table the load consults, so a
    // Test.strings file in the bundle changes what these texts produce.
    platform::Result<platform::LoadedInterface> load(const std::string& text)
    {
        return InterfaceFile::loadText(text, "Test", owner, platform::Bundle::mainBundle().get());
    }

    // Gives null both for an id the load did not record and for an object of another class.
    // Callers dereference the result directly, so a misspelt id or a wrong T crashes the test
    // rather than failing an expectation.
    template<typename T>
    std::shared_ptr<T> object(const platform::LoadedInterface& loaded, const std::string& id)
    {
        auto found = loaded.objects.find(id);
        return found == loaded.objects.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }
};

// Each file names one thing that does not exist or does not fit; the load fails and says so.
struct BrokenFile {
    // Printed with a failure, so that the broken entry can be told from the others in the loop.
    const char* what;
    const char* text;
    // A fragment looked for inside the error message, not the whole of it. Where the object has an
    // id, some fragments include it, as in "b: class Button has no property colour", which also
    // pins down that the error says where.
    const char* message;
};

// Apart from the first entry, the texts are well-formed JSON with a single fault, so the load gets
// past parsing and fails on the name or type in question. A new entry should keep to one fault, or
// the message found may belong to the other one.
const BrokenFile brokenFiles[] = {
    { "not JSON", "{ objects: ", "not valid JSON" },
    { "an unknown class", R"({ "objects": [ { "class": "Spinner" } ] })", "unknown class Spinner" },
    { "an abstract class", R"({ "objects": [ { "class": "Responder" } ] })", "cannot be made" },
    { "an unknown property", R"({ "objects": [ { "class": "Button", "id": "b", "colour": "red" } ] })", "b: class Button has no property colour" },
    { "a property of the wrong type", R"({ "objects": [ { "class": "Button", "enabled": "yes" } ] })", "property enabled" },
    { "an outlet the owner does not have", R"({ "owner": { "outlets": { "shortcutRecorder": "b" } }, "objects": [ { "class": "Button", "id": "b" } ] })",
        "owner: no outlet shortcutRecorder" },
    { "an outlet to an unknown id", R"({ "owner": { "outlets": { "window": "w" } } })", "no object with id w" },
    { "an outlet of the wrong class", R"({ "owner": { "outlets": { "window": "b" } }, "objects": [ { "class": "Button", "id": "b" } ] })",
        "wrong class" },
    { "an action the owner does not answer",
        R"({ "objects": [ { "class": "Button", "id": "help", "action": "showHelp:", "target": "owner" } ] })", "help: action showHelp:" },
    { "an action on a view that sends none", R"({ "objects": [ { "class": "TextField", "id": "t", "action": "cancelOperation:" } ] })",
        "sends no actions" },
    { "a binding the class does not take",
        R"({ "objects": [ { "class": "Button", "id": "b", "bindings": { "colour": { "to": "sharedUserDefaultsController", "keyPath": "values.X" } } } ] })",
        "no binding colour" },
    { "an unknown value transformer",
        R"({ "objects": [ { "class": "Button", "bindings": { "value": { "to": "sharedUserDefaultsController", "keyPath": "values.X", "valueTransformerName": "NSNoSuch" } } } ] })",
        "no value transformer NSNoSuch" },
    { "an owner of another class", R"({ "owner": { "class": "TabViewController" } })", "the owner is not a TabViewController" },
    { "an id used twice", R"({ "objects": [ { "class": "View", "id": "v" }, { "class": "View", "id": "v" } ] })", "id v is used twice" },
    { "a subview that is not a view", R"({ "objects": [ { "class": "View", "subviews": [ { "class": "Window" } ] } ] })", "not a view" },
};

} // namespace

// Runs the whole table through load. A load that succeeds ends the test at that entry, because
// there would be no error to read; a wrong message is only noted and the loop goes on.
TEST_F(InterfaceFileTest, EveryNameThatDoesNotFitFailsTheLoadAndSaysWhere)
{
    for (const auto& file : brokenFiles) {
        auto loaded = load(file.text);
        ASSERT_FALSE(loaded) << file.what;
        EXPECT_NE(loaded.error().message.find(file.message), std::string::npos) << file.what << ": " << loaded.error().message;
    }
}

// Builds 40 views, each the subview of the one before, around one innermost view: 41 levels in
// all. The text must stay valid JSON, with as many closings as openings, or the load would fail
// for its syntax and the depth would never be tried.
TEST_F(InterfaceFileTest, ObjectsNestedTooDeeplyAreRefused)
{
    std::string text = R"({ "objects": [ )";
    for (int level = 0; level < 40; ++level)
        text += R"({ "class": "View", "subviews": [ )";
    text += R"({ "class": "View" })";
    for (int level = 0; level < 40; ++level)
        text += " ] }";
    // Closes the outer objects array and the file's top-level object, opened before the first
    // loop.
    text += " ] }";
    auto loaded = load(text);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("nested too deeply"), std::string::npos);
}

// Follows one file from names to live connections: the owner's outlet gets the window, the
// window's delegate outlet gets the owner, and the two buttons send the same action, one with a
// target and one without.
TEST_F(InterfaceFileTest, OutletsActionsAndViewsAreConnectedByName)
{
    auto loaded = load(R"({
        "owner": { "class": "WindowController", "outlets": { "window": "window" } },
        "objects": [ {
            "class": "Window", "id": "window", "title": "Test", "contentSize": [400, 200], "outlets": { "delegate": "owner" },
            "contentView": { "class": "View", "subviews": [
                { "class": "TextField", "id": "label", "stringValue": "Hello" },
                { "class": "Button", "id": "close", "title": "Close", "action": "cancelOperation:", "target": "owner" },
                { "class": "Button", "id": "untargeted", "title": "Cancel", "action": "cancelOperation:" }
            ] }
        } ]
    })");
    // The outlet, the size and the views are read only after this has passed, since a failed load
    // has no interface to look into.
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto window = owner->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Test");
    EXPECT_EQ(window->contentSize(), (platform::Size { 400, 200 }));
    EXPECT_EQ(window->delegate(), owner);
    ASSERT_EQ(window->contentView()->subviews().size(), 3u);
    EXPECT_EQ(object<platform::TextField>(*loaded, "label")->stringValue(), "Hello");

    // The window has to be on screen before the clicks, and being key is what lets the untargeted
    // action find its way to the owner.
    owner->showWindow(nullptr);
    desktop.runUntilIdle();
    click(object<platform::Button>(*loaded, "close")->viewId());
    EXPECT_EQ(owner->calls, std::vector<std::string> { "cancelOperation:" });
    // The sender is the button itself, compared by address, so the action must carry the very
    // object the file made.
    EXPECT_EQ(owner->senders, std::vector<platform::Object*> { object<platform::Button>(*loaded, "close").get() });

    // The count goes from 1 to 2: this button names no target, yet the owner is reached through
    // the key window's responder chain.
    click(object<platform::Button>(*loaded, "untargeted")->viewId());
    EXPECT_EQ(owner->calls.size(), 2u) << "an action without a target goes up the chain from the key window";
}

// An entry in the table is keyed by id and property, here "label.stringValue", and replaces the
// string written in the file. The object "other" has no entry and keeps its own text.
TEST_F(InterfaceFileTest, StringsOfObjectsWithAnIdComeFromTheFilesOwnTable)
{
    // Written before the load, because the strings are looked up while the objects are made. The
    // file name matches the name that the fixture's load passes.
    desktop.writeFile("Applications/Vantory.app/Contents/Resources/en.lproj/Test.strings", "\"label.stringValue\" = \"Bonjour\";\n");
    auto loaded = load(R"({ "objects": [
        { "class": "TextField", "id": "label", "stringValue": "Hello" },
        { "class": "TextField", "id": "other", "stringValue": "Stays" },
        { "class": "TextField", "id": "empty", "stringValue": "" } ] })");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(object<platform::TextField>(*loaded, "label")->stringValue(), "Bonjour");
    EXPECT_EQ(object<platform::TextField>(*loaded, "other")->stringValue(), "Stays");
    EXPECT_EQ(object<platform::TextField>(*loaded, "empty")->stringValue(), "");
}

// Takes the binding through both directions: preference to switch at load, switch to preference on
// a click, and preference to switch again after a change made elsewhere.
TEST_F(InterfaceFileTest, ASwitchBoundToAPreferenceShowsItAndWritesBackWhatTheUserChooses)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Set before the load, so that the switch has to pick up an existing value. It starts on, and
    // the click below then turns it off and stores false.
    defaults.setObjectForKey(platform::PlistValue(true), "TestSwitch");
    auto loaded = load(R"({ "objects": [ { "class": "Window", "id": "window", "contentView": { "class": "View", "subviews": [
        { "class": "Button", "id": "switch", "buttonType": "switch",
          "bindings": { "value": { "to": "sharedUserDefaultsController", "keyPath": "values.TestSwitch" } } } ] } } ] })");
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto button = object<platform::Button>(*loaded, "switch");
    EXPECT_EQ(button->state(), platform::ControlStateValue::on);

    object<platform::Window>(*loaded, "window")->makeKeyAndOrderFront(nullptr);
    desktop.runUntilIdle();
    click(button->viewId());
    EXPECT_EQ(defaults.objectForKey("TestSwitch"), platform::PlistValue(false));

    defaults.setObjectForKey(platform::PlistValue(true), "TestSwitch");
    // The turn of the loop lets the change reach the switch before its state is read.
    desktop.runUntilIdle();
    EXPECT_EQ(button->state(), platform::ControlStateValue::on) << "a change made elsewhere shows in the switch";
}

// Traces one value through NSNegateBoolean: the stored true shows as off; the click turns the
// switch on; on is negated on its way back, so false is stored.
TEST_F(InterfaceFileTest, ANegatingTransformerTurnsTheValueAroundBothWays)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObjectForKey(platform::PlistValue(true), "TestHidden");
    auto loaded = load(R"({ "objects": [ { "class": "Button", "id": "switch", "buttonType": "switch",
        "bindings": { "value": { "to": "sharedUserDefaultsController", "keyPath": "values.TestHidden", "valueTransformerName": "NSNegateBoolean" } } } ] })");
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto button = object<platform::Button>(*loaded, "switch");
    EXPECT_EQ(button->state(), platform::ControlStateValue::off);
    // Clicks the control directly rather than through the system, so no window is needed here.
    button->performClick();
    EXPECT_EQ(defaults.objectForKey("TestHidden"), platform::PlistValue(false));
}

// Binds both the segments and the selection to one tab view controller. The tabs are added after
// the load, so the segments must follow later changes and not just copy what was there at the
// time.
TEST_F(InterfaceFileTest, ASegmentedControlFollowsTheTabsOfATabViewController)
{
    auto loaded = load(R"({ "objects": [
        { "class": "TabViewController", "id": "tabs" },
        { "class": "SegmentedControl", "id": "switch",
          "bindings": { "content": { "to": "tabs", "keyPath": "tabViewItems" }, "selectedIndex": { "to": "tabs", "keyPath": "selectedTabViewItemIndex" } } } ] })");
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto tabs = object<platform::TabViewController>(*loaded, "tabs");
    auto control = object<platform::SegmentedControl>(*loaded, "switch");
    // No tabs yet, hence no segments; the bindings must cope with an empty list.
    EXPECT_EQ(control->segmentCount(), 0);

    for (const char* title : { "General", "About" }) {
        auto child = std::make_shared<platform::ViewController>();
        child->setTitle(title);
        // The title is set before the child is added, so that it is there when the tab and its
        // segment are made.
        tabs->addChildViewController(child);
    }
    ASSERT_EQ(control->segmentCount(), 2);
    EXPECT_EQ(control->labelForSegment(1), "About");
    EXPECT_EQ(control->selectedSegment(), 0) << "the first tab added is selected";

    // Tests the way back: choosing a segment changes the controller's index, and with it the view
    // shown inside the tab view.
    control->performClickOnSegment(1);
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 1);
    EXPECT_EQ(tabs->view()->subviews().front(), tabs->tabViewItems()[1]->viewController()->view());
    tabs->setSelectedTabViewItemIndex(0);
    EXPECT_EQ(control->selectedSegment(), 0);
    // With two tabs the valid indexes are 0 and 1. An index of 7 is ignored and the earlier
    // selection, 0, stays.
    tabs->setSelectedTabViewItemIndex(7);
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 0) << "no such tab";
}

// Loads by name from the resources folder: one file too large, one directory that bears a file's
// name, and one ordinary file that shows the other two were refused for what they are.
TEST_F(InterfaceFileTest, OnlyRegularFilesOfABoundedSizeAreRead)
{
    const std::string resources = "Applications/Vantory.app/Contents/Resources/";
    // The JSON is 17 characters long and the padding alone fills the limit, so the file is 17
    // bytes over. Trailing spaces are valid JSON, which leaves the size as the one reason to
    // refuse it.
    desktop.writeFile(resources + "Huge.json", R"({ "objects": [] })" + std::string(InterfaceFile::maximumFileSize, ' '));
    std::filesystem::create_directories(desktop.root() + "/" + resources + "Folder.json");
    desktop.writeFile(resources + "Small.json", R"({ "objects": [ { "class": "View" } ] })");
    const auto& bundle = *platform::Bundle::mainBundle();

    auto huge = InterfaceFile::load("Huge", owner, bundle);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().message.find("larger than"), std::string::npos) << huge.error().message;
    auto folder = InterfaceFile::load("Folder", owner, bundle);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("not a regular file"), std::string::npos) << folder.error().message;
    auto small = InterfaceFile::load("Small", owner, bundle);
    ASSERT_TRUE(small) << small.error().message;
    EXPECT_EQ(small->topLevelObjects.size(), 1u);
}
