/*
 * Holds the JSON declaration of the view protocol against what the code really writes and parses.
 * One test builds a window with many kinds of control, walks its node tree and gathers the names
 * that the declaration lacks. The others compare fixed tables of numbers with the declared
 * enumerations and with the codes that key names parse to.
 */
#include "platform/appkit/Button.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/Scrubber.h"
#include "platform/appkit/ScrubberImageItemView.h"
#include "platform/appkit/ScrubberTextItemView.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "protocol/ControlMessages.h"
#include "protocol/ViewSchemaJson.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using platform::Scrubber;

// Three items, so that one scrubber yields both item kinds: index 0 is a text item, and 1 and 2
// are image items.
class Source : public platform::ScrubberDataSource, public platform::ScrubberFlowLayoutDelegate {
public:
    std::int64_t numberOfItemsForScrubber(Scrubber&) override { return 3; }
    std::shared_ptr<platform::ScrubberItemView> scrubberViewForItemAtIndex(Scrubber&, std::int64_t index) override
    {
        if (index == 0) {
            auto title = std::make_shared<platform::ScrubberTextItemView>();
            title->setTitle("Apps");
            return title;
        }
        return std::make_shared<platform::ScrubberImageItemView>();
    }
    platform::Size scrubberLayoutSizeForItemAtIndex(Scrubber&, platform::ScrubberFlowLayout&, std::int64_t) override { return { 50, 30 }; }
};

// A linear search through a JSON array of names. An empty list declares nothing, so the answer is
// then false.
bool declared(const nlohmann::json& list, const std::string& name)
{
    for (const auto& each : list) {
        if (each == name)
            return true;
    }
    return false;
}

// Every kind, property and field name in the tree, that the declaration does not hold.
void collectUndeclared(const protocol::ViewNode& node, const nlohmann::json& schema, std::vector<std::string>& undeclared, std::set<std::string>& kinds)
{
    // Filled for declared and undeclared kinds alike, so the caller can also check that the tree
    // held the kinds it meant to cover.
    kinds.insert(node.kind);
    // The schema is const here, so "kinds" and "properties" must exist in it: indexing a const
    // json object does not add a missing key.
    if (!declared(schema["kinds"], node.kind))
        undeclared.push_back("kind " + node.kind);
    for (const auto& [name, value] : node.properties.items()) {
        if (!declared(schema["properties"], name))
            undeclared.push_back(node.kind + "." + name);
        // Only these three properties have their nested field names checked. Any other value
        // counts by its property name alone.
        if (name != "items" && name != "segments" && name != "contentSize")
            continue;
        // A single object, such as a size, is wrapped in an array of one so that the same loop
        // serves lists and single values.
        for (const auto& entry : value.is_array() ? value : nlohmann::json::array({ value })) {
            for (const auto& [field, ignored] : entry.items()) {
                // Nested fields are looked up in the same "properties" list as top-level names,
                // and reported as kind.property.field.
                if (!declared(schema["properties"], field))
                    undeclared.push_back(node.kind + "." + name + "." + field);
            }
        }
    }
    // The recursion passes the same two collections down, so the caller gets one result for the
    // whole tree.
    for (const auto& child : node.children)
        collectUndeclared(child, schema, undeclared, kinds);
}

class ViewSchemaTest : public testsupport::VirtualClockTest { };

TEST_F(ViewSchemaTest, ViewsWriteOnlyDeclaredNames)
{
    auto content = std::make_shared<platform::View>();
    auto checkbox = platform::Button::checkboxWithTitle("Hide pinned", [](platform::Button&) {});
    // Values beyond the defaults are set here and on the views below, so that a name written only
    // for a changed value would be checked too.
    checkbox->setAccessibilityTitle("Hide pinned");
    checkbox->setKeyEquivalent("\r");
    content->addSubview(checkbox);
    auto text = std::make_shared<platform::TextField>();
    text->setStringValue("Shortcut");
    content->addSubview(text);
    content->addSubview(platform::SegmentedControl::segmentedControlWithLabels({ "Settings", "About" }, platform::SegmentSwitchTracking::selectOne, [](platform::SegmentedControl&) {}));
    auto popup = std::make_shared<platform::PopUpButton>();
    popup->addItem({ "Always", 1, "" });
    content->addSubview(popup);
    auto image = std::make_shared<platform::ImageView>();
    image->setAlphaValue(0.5);
    // A hidden view still has its node in the tree, as the expected kinds below include
    // "imageView".
    image->setHidden(true);
    content->addSubview(image);
    auto source = std::make_shared<Source>();
    auto scrubber = std::make_shared<Scrubber>();
    scrubber->setDataSource(source);
    scrubber->setDelegate(source);
    scrubber->setSelectionBackgroundStyle(platform::ScrubberSelectionStyle::outlineOverlay);
    // Comes after the data source and delegate are set, since the items are taken from them.
    scrubber->reloadData();
    content->addSubview(scrubber);
    auto window = platform::Window::make();
    window->setTitle("Settings");
    window->setContentView(content);

    auto schema = protocol::viewSchemaJson();
    std::vector<std::string> undeclared;
    std::set<std::string> kinds;
    // Starts at the window rather than at its content, so the window's own names are checked as
    // well.
    collectUndeclared(window->viewNode(), schema, undeclared, kinds);
    EXPECT_EQ(undeclared, std::vector<std::string> {});
    // The exact set keeps the check above honest: a control that dropped out of the tree would
    // leave no undeclared names and pass unnoticed.
    EXPECT_EQ(kinds,
        (std::set<std::string> { "window", "view", "button", "textField", "segmentedControl", "popUpButton", "imageView", "scrubber",
            "scrubberTextItemView", "scrubberImageItemView" }));
}

TEST(ViewSchema, TheDeclarationCarriesTheWireValues)
{
    struct Case {
        const char* enumeration;
        const char* name;
        // Signed, because the mixed control state is -1.
        std::int64_t value;
    };
    // The numbers are written out instead of being taken from the C++ enumerations, so renumbering
    // one of these constants fails here.
    const Case cases[] = {
        { "ButtonType", "momentaryLight", 0 },
        { "ButtonType", "switchButton", 3 },
        { "ButtonType", "momentaryPushIn", 7 },
        { "ControlStateValue", "mixed", -1 },
        { "ControlStateValue", "on", 1 },
        { "CellImagePosition", "noImage", 0 },
        { "CellImagePosition", "imageTrailing", 8 },
        { "RectEdge", "minY", 1 },
        { "RectEdge", "maxY", 3 },
        { "KeyCode", "a", 0 },
        { "KeyCode", "h", 4 },
        { "KeyCode", "q", 12 },
        { "KeyCode", "w", 13 },
        { "KeyCode", "tab", 48 },
        { "KeyCode", "space", 49 },
        { "KeyCode", "deleteKey", 51 },
        { "KeyCode", "escape", 53 },
        { "KeyCode", "f5", 96 },
        { "KeyCode", "leftArrow", 123 },
        { "KeyCode", "upArrow", 126 },
        { "ModifierFlags", "CapsLock", 0x10000 },
        { "ModifierFlags", "Shift", 0x20000 },
        { "ModifierFlags", "Control", 0x40000 },
        { "ModifierFlags", "Option", 0x80000 },
        { "ModifierFlags", "Command", 0x100000 },
        { "ModifierFlags", "Function", 0x800000 },
    };
    auto schema = protocol::viewSchemaJson();
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.enumeration) + "." + row.name);
        // The schema is not const in this test, so indexing a missing name would quietly insert a
        // null. These two checks stop the test before that can happen.
        ASSERT_TRUE(schema["enums"].contains(row.enumeration));
        ASSERT_TRUE(schema["enums"][row.enumeration].contains(row.name));
        EXPECT_EQ(schema["enums"][row.enumeration][row.name], row.value);
    }
    // A checkbox says so with its raw type.
    auto checkbox = platform::Button::checkboxWithTitle("Hide pinned", [](platform::Button&) {});
    // The same 3 that the table above expects for switchButton.
    EXPECT_EQ(checkbox->viewNode().properties["buttonType"], 3);
}

TEST(KeyCombination, EveryKeyNameHasItsCode)
{
    struct Case {
        const char* name;
        std::uint32_t keyCode;
    };
    // Codes follow neither the alphabet nor the digits: "a" is 0 but "b" is 11, and "6" is 22
    // while "5" is 23. Several names share a code, such as "=" and "+" with 24, or "return" and
    // "enter" with 36.
    const Case cases[] = {
        { "a", 0 },
        { "z", 6 },
        { "b", 11 },
        { "q", 12 },
        { "t", 17 },
        { "1", 18 },
        { "6", 22 },
        { "5", 23 },
        { "=", 24 },
        { "+", 24 },
        { "0", 29 },
        { "]", 30 },
        { "[", 33 },
        { "p", 35 },
        { "return", 36 },
        { "enter", 36 },
        { "'", 39 },
        { ";", 41 },
        { "\\", 42 },
        { ",", 43 },
        { "/", 44 },
        { ".", 47 },
        { "tab", 48 },
        { "space", 49 },
        { "`", 50 },
        { "delete", 51 },
        { "backspace", 51 },
        { "escape", 53 },
        { "esc", 53 },
        { "f1", 122 },
        { "f2", 120 },
        { "f3", 99 },
        { "f4", 118 },
        { "f5", 96 },
        { "f6", 97 },
        { "f7", 98 },
        { "f8", 100 },
        { "f9", 101 },
        { "f10", 109 },
        { "f11", 103 },
        { "f12", 111 },
        { "left", 123 },
        { "right", 124 },
        { "down", 125 },
        { "up", 126 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = protocol::parseKeyCombination(row.name);
        // Has to stop the test on failure, because the next line reads the parsed value.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed->keyCode, row.keyCode);
    }
}

} // namespace
