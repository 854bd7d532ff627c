#include "protocol/ViewTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using protocol::ViewNode;

namespace {

ViewNode node(protocol::ViewId id, std::string kind, nlohmann::json properties, std::vector<ViewNode> children = {})
{
    // A view always has its properties, though none.
    if (properties.is_null())
        properties = nlohmann::json::object();
    return ViewNode { id, std::move(kind), std::move(properties), std::move(children) };
}

// An icon item of a switcher: the item view, its image view and its place in the scrubber.
ViewNode iconItem(protocol::ViewId id, const std::string& title)
{
    return node(id, "scrubberImageItemView", { { "alphaValue", 1.0 }, { "gestureRecognizers", { "press 0.5 direct" } } },
        { node(id + 1, "imageView",
            { { "alphaValue", 1.0 }, { "accessibilityTitle", title }, { "accessibilityRole", "AXButton" },
                { "image", { { "valid", true }, { "width", 32 }, { "height", 32 }, { "template", false }, { "file", "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/GenericApplicationIcon.icns" } } },
                { "imageScaling", 3 } }) });
}

ViewNode switcher(int count)
{
    std::vector<ViewNode> items;
    nlohmann::json places = nlohmann::json::array();
    for (int index = 0; index < count; ++index) {
        auto id = static_cast<protocol::ViewId>(100 + 2 * index);
        items.push_back(iconItem(id, "App" + std::to_string(index)));
        places.push_back({ { "index", index }, { "view", id }, { "x", 55.0 * index }, { "width", 50.0 }, { "height", 30.0 }, { "visible", index > count - 8 } });
    }
    auto scrubber = node(3, "scrubber", { { "alphaValue", 1.0 }, { "items", places }, { "numberOfItems", count }, { "selectedIndex", -1 } }, std::move(items));
    return node(1, "touchBar", { { "identifier", "com.example.vantory.applist" } }, { node(2, "customItem", { { "identifier", "applist" } }, { std::move(scrubber) }) });
}

} // namespace

// Whatever a tree holds, its compact form reads back as the same tree.
TEST(ViewTree, CompactFormReadsBackAsTheSameTree)
{
    struct Case {
        const char* what;
        ViewNode tree;
    };
    const Case cases[] = {
        { "one node without properties", node(7, "view", nlohmann::json::object()) },
        { "siblings alike", node(1, "group", {}, { node(2, "button", { { "title", "A" }, { "alphaValue", 1.0 } }), node(3, "button", { { "title", "A" }, { "alphaValue", 1.0 } }) }) },
        { "a sibling lacking a property", node(1, "group", {}, { node(2, "button", { { "title", "A" }, { "hidden", true } }), node(3, "button", { { "title", "A" } }) }) },
        { "a sibling of another kind", node(1, "group", {}, { node(2, "button", { { "title", "A" } }), node(3, "textField", { { "title", "A" } }) }) },
        { "first children modelled on their cousins",
            node(1, "group", {}, { node(2, "item", {}, { node(3, "image", { { "file", "a" } }) }), node(4, "item", {}, { node(5, "image", { { "file", "b" } }), node(6, "label", { { "file", "b" } }) }), node(7, "item", {}) }) },
        { "lists of objects with the same keys and with others",
            node(1, "scrubber", { { "items", { { { "a", 1 }, { "b", nullptr } }, { { "a", -2 }, { "b", "x" } } } }, { "mixed", { { { "a", 1 } }, { { "b", 1 } } } }, { "plain", { 1, "two", 3.5 } }, { "one", { { { "a", 1 } } } } }) },
        { "nested values that differ in one member", node(1, "group", {}, { node(2, "image", { { "image", { { "width", 4 }, { "file", "a" } } } }), node(3, "image", { { "image", { { "width", 4 }, { "file", "b" } } } }) }) },
        { "a switcher", switcher(12) },
    };
    for (const auto& test : cases) {
        auto compact = protocol::toCompactJson(test.tree);
        auto read = protocol::viewNodeFromJson(compact);
        ASSERT_TRUE(read) << test.what << ": " << read.error().message;
        EXPECT_EQ(*read, test.tree) << test.what << "\n"
                                    << compact.dump();
        auto spent = protocol::viewNodeFromJson(nlohmann::json(compact));
        ASSERT_TRUE(spent) << test.what;
        EXPECT_EQ(*spent, test.tree) << test.what;
    }
}

// A bar of a thousand applications costs at most 150 bytes of text per application.
TEST(ViewTree, ASwitcherOfAThousandAppsTakesAtMost150BytesAnApp)
{
    auto text = protocol::toCompactJson(switcher(1000)).dump();
    EXPECT_LE(text.size(), 1000u * 150u) << text.size() / 1000 << " bytes an app";
}

TEST(ViewTree, MalformedCompactTreesAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        { "no kind at the root", R"({"i":1})" },
        { "an id that is no unsigned number", R"({"i":-1,"k":"view"})" },
        { "removed properties without a model", R"({"i":1,"k":"view","r":["a"]})" },
        { "removed properties not named", R"({"i":1,"k":"g","c":[{"i":2,"k":"v"},{"i":3,"r":[1]}]})" },
        { "properties not an object", R"({"i":1,"k":"view","p":[1]})" },
        { "a table without keys", R"({"i":1,"k":"view","t":{"items":{"r":[[1]]}}})" },
        { "a table row of the wrong length", R"({"i":1,"k":"view","t":{"items":{"c":["a","b"],"r":[[1]]}}})" },
        { "a table key that is not a string", R"({"i":1,"k":"view","t":{"items":{"c":[1],"r":[[1]]}}})" },
        { "children not a list", R"({"i":1,"k":"view","c":{}})" },
        { "a child that is not an object", R"({"i":1,"k":"view","c":[3]})" },
    };
    for (const auto& test : cases) {
        auto read = protocol::viewNodeFromJson(nlohmann::json::parse(test.text));
        EXPECT_FALSE(read) << test.what;
    }
    std::string deep = R"({"i":1,"k":"v")";
    for (int level = 0; level < 100; ++level)
        deep += R"(,"c":[{"i":1)";
    for (int level = 0; level < 100; ++level)
        deep += "}]";
    deep += "}";
    EXPECT_FALSE(protocol::viewNodeFromJson(nlohmann::json::parse(deep))) << "nested too deep";
}

// A touch's phase travels by name; each name reads back as the phase it was written for, and a
// name that is no phase is refused wherever a touch is read.
TEST(ViewTree, TouchPhasesTravelByTheirNames)
{
    using Phase = protocol::TouchInput::Phase;
    const std::pair<Phase, const char*> phases[] = {
        { Phase::Began, "began" },
        { Phase::Moved, "moved" },
        { Phase::Ended, "ended" },
        { Phase::Cancelled, "cancelled" },
    };
    for (const auto& [phase, name] : phases) {
        EXPECT_STREQ(protocol::touchPhaseName(phase), name);
        EXPECT_EQ(protocol::touchPhaseNamed(name), phase) << name;
        protocol::TouchInput touch;
        touch.view = 7;
        touch.phase = phase;
        auto read = protocol::touchInputFromJson(protocol::toJson(touch));
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->phase, phase) << name;
    }
    for (const char* name : { "Began", "", "cancel", "canceled", "ended " }) {
        EXPECT_FALSE(protocol::touchPhaseNamed(name)) << '"' << name << '"';
        EXPECT_FALSE(protocol::touchInputFromJson({ { "view", 7 }, { "phase", name } })) << '"' << name << '"';
    }
}
