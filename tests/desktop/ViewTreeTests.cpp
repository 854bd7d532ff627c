/*
 * Sends view trees through their compact wire form and checks that nothing is lost, from two
 * starting points. A ViewNode tree made by node() goes through toCompactJson and back through
 * viewNodeFromJson, while a PresentedView made by written() goes through compactTreeText,
 * parseJson and viewNodeFromJson in readBack(). Both routes end in comparing ViewNode trees, so
 * node() also spells out the results expected of written(). The remaining tests bound the size of
 * the text, feed the reader trees it must refuse, and check that touch phases match their names
 * exactly. No test leaves state behind for another.
 */
#include "protocol/JsonParser.h"
#include "protocol/ViewProperties.h"
#include "protocol/ViewTree.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using protocol::ViewNode;

namespace {

// Passing {} for `properties` makes a null JSON value, and null does not compare equal to an empty
// object. Turning it into an object here lets the cases write {} for a node without properties and
// still match what the reader returns.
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
    // The image view takes the id after its item's, so each icon item uses up two ids. A caller
    // that makes several has to step its ids by two.
    return node(id, "scrubberImageItemView", { { "alphaValue", 1.0 }, { "gestureRecognizers", { "press 0.5 direct" } } },
        { node(id + 1, "imageView",
            { { "alphaValue", 1.0 }, { "accessibilityTitle", title }, { "accessibilityRole", "AXButton" },
                { "image", { { "valid", true }, { "width", 32 }, { "height", 32 }, { "template", false }, { "file", "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/GenericApplicationIcon.icns" } } },
                { "imageScaling", 3 } }) });
}

// Builds a bar shaped like a real one: touchBar 1 holds customItem 2, which holds scrubber 3,
// which holds `count` icon items. Each item appears twice, as a child node and as a row of the
// scrubber's "items" list, tied together by its id under "view".
ViewNode switcher(int count)
{
    std::vector<ViewNode> items;
    nlohmann::json places = nlohmann::json::array();
    for (int index = 0; index < count; ++index) {
        // Item 3 gets id 106 and its image view 107. Starting at 100 keeps clear of ids 1 to 3
        // above them.
        auto id = static_cast<protocol::ViewId>(100 + 2 * index);
        items.push_back(iconItem(id, "App" + std::to_string(index)));
        // Only the last seven places are visible: with a count of 12, index > 4 holds for 5 to 11.
        // The flag therefore changes once along the list, while index, view and x grow by a
        // constant step.
        places.push_back({ { "index", index }, { "view", id }, { "x", 55.0 * index }, { "width", 50.0 }, { "height", 30.0 }, { "visible", index > count - 8 } });
    }
    auto scrubber = node(3, "scrubber", { { "alphaValue", 1.0 }, { "items", places }, { "numberOfItems", count }, { "selectedIndex", -1 } }, std::move(items));
    return node(1, "touchBar", { { "identifier", "com.example.vantory.applist" } }, { node(2, "customItem", { { "identifier", "applist" } }, { std::move(scrubber) }) });
}

} // namespace

// Whatever a tree holds, its compact form reads back as the same tree.
TEST(ViewTree, CompactFormReadsBackAsTheSameTree)
{
    // `what` is streamed into the failure messages, as the loop alone would not tell which case
    // failed.
    struct Case {
        const char* what;
        ViewNode tree;
    };
    // The cases aim at nodes that resemble one another, because a child can be written as its
    // difference from a model. They cover a model that matches wholly, one with a property too
    // many, one of another kind, and one that differs only inside a nested value.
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
        // The assertion ends the test on failure, so `read` is dereferenced below only when it
        // holds a tree. The streamed operands are evaluated only on failure, which is when error()
        // may be asked.
        ASSERT_TRUE(read) << test.what << ": " << read.error().message;
        EXPECT_EQ(*read, test.tree) << test.what << "\n"
                                    << compact.dump();
        // Reads a temporary copy as well, so that a reader that consumes an rvalue must give the
        // same tree as one that reads an lvalue. The copy leaves `compact` whole.
        auto spent = protocol::viewNodeFromJson(nlohmann::json(compact));
        ASSERT_TRUE(spent) << test.what;
        EXPECT_EQ(*spent, test.tree) << test.what;
    }
}

// A bar of a thousand applications costs at most 150 bytes of text per application.
TEST(ViewTree, ASwitcherOfAThousandAppsTakesAtMost150BytesAnApp)
{
    // The icon's path alone is 92 characters, so the budget of 150 bytes leaves no room for
    // spelling out each entry in full. The limit is 150,000 bytes for the whole text, the bar
    // around the items included.
    auto text = protocol::toCompactJson(switcher(1000)).dump();
    EXPECT_LE(text.size(), 1000u * 150u) << text.size() / 1000 << " bytes an app";
}

namespace {

// Makes a view whose properties are left as PresentedView creates them, which is how the case "no
// properties" gets its input.
protocol::PresentedView written(protocol::ViewId id, std::string_view kind, std::vector<protocol::PresentedView> children = {})
{
    protocol::PresentedView view;
    view.id = id;
    view.kind = kind;
    view.children = std::move(children);
    return view;
}

// Takes a callable that fills in the properties. A braced list of children cannot deduce `Write`,
// so such a call goes to the overload above.
template<typename Write>
protocol::PresentedView written(protocol::ViewId id, std::string_view kind, Write&& write, std::vector<protocol::PresentedView> children = {})
{
    // Both overloads match a moved vector equally well, and the non-template one wins, so this
    // call does not come back here.
    auto view = written(id, kind, std::move(children));
    write(view.properties);
    return view;
}

// Takes the whole route of a sent tree: view to text, text to JSON, JSON to ViewNode. A function
// that returns a value cannot use the ASSERT macros, so a failure is recorded with EXPECT and an
// empty node returned, which then fails the caller's comparison too.
ViewNode readBack(const protocol::PresentedView& view)
{
    auto text = protocol::compactTreeText(view);
    auto json = protocol::parseJson(text);
    EXPECT_TRUE(json) << text;
    if (!json)
        return {};
    auto read = protocol::viewNodeFromJson(*json);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message);
    return read ? *read : ViewNode {};
}

} // namespace

// What a process writes, sent as compact text, reads back in the system as the tree it stands
// for, value by value and type by type.
TEST(ViewTree, WrittenViewsReadBackAsTheTreesTheyStandFor)
{
    using protocol::ViewProperties;
    // The inner lambda runs inside written(), before that returns. "hidden" is written only when
    // true, so a visible item lacks the property instead of holding false, and siblings differ in
    // which properties they have.
    auto item = [](protocol::ViewId id, std::string title, bool hidden) {
        return written(id, "button", [=](ViewProperties& properties) {
            properties.set("title", title);
            properties.set("alphaValue", 1.0);
            if (hidden)
                properties.set("hidden", true);
        });
    };
    // `expected` is written out by hand and not derived from `view`, so that an error shared by
    // writer and reader still shows.
    struct Case {
        const char* what;
        protocol::PresentedView view;
        ViewNode expected;
    };
    // Cases 1 and 5 are looked up by position after the loop. A new case belongs at the end, or
    // those indexes have to move with it.
    Case cases[] = {
        { "no properties", written(7, "view"), node(7, "view", nlohmann::json::object()) },
        { "scalars of every type",
            written(1, "view",
                [](ViewProperties& properties) {
                    properties.set("alphaValue", 1.0);
                    // -0.25 has an exact binary form, so the comparison needs no tolerance.
                    properties.set("x", -0.25);
                    properties.set("selectedIndex", std::int64_t { -1 });
                    // This is 2^64 - 1, the largest unsigned value. It fits neither a signed
                    // 64-bit integer nor, exactly, a double, so a detour through either would
                    // change it.
                    properties.set("numberOfItems", std::uint64_t { 18446744073709551615u });
                    properties.set("enabled", false);
                    // Holds quotes and a line break, which JSON must escape, and a letter outside
                    // ASCII.
                    properties.set("title", "say \"caf\u00e9\"\n");
                    properties.setNull("image");
                    properties.set("defaultItemIdentifiers", std::vector<std::string> { "a", "b" });
                }),
            node(1, "view",
                { { "alphaValue", 1.0 }, { "x", -0.25 }, { "selectedIndex", -1 }, { "numberOfItems", 18446744073709551615u }, { "enabled", false },
                    { "title", "say \"caf\u00e9\"\n" }, { "image", nullptr }, { "defaultItemIdentifiers", { "a", "b" } } }) },
        { "a name written again keeps its last value",
            written(1, "view",
                [](ViewProperties& properties) {
                    // The second "title" comes after another property, so the writer has to find
                    // the earlier one and not just look at the last. Were both sent, the result
                    // would hang on how the parser treats a repeated key.
                    properties.set("title", "first");
                    properties.set("state", 0);
                    properties.set("title", "second");
                }),
            node(1, "view", { { "title", "second" }, { "state", 0 } }) },
        { "values written by a JSON writer",
            written(1, "view",
                [](ViewProperties& properties) {
                    // The array mixes 2.0 with 3, so that a floating-point number and an integer
                    // stand side by side in one value.
                    properties.write("image", [](protocol::JsonWriter& json) {
                        json.beginObject().member("file", "a").key("size").beginArray().value(2.0).value(3).endArray().member("valid", true).endObject();
                    });
                    // An empty list must come back as an empty array, not as null or as a property
                    // left out.
                    properties.write("selectedRowIndexes", [](protocol::JsonWriter& json) { json.beginArray().endArray(); });
                }),
            node(1, "view", { { "image", { { "file", "a" }, { "size", { 2.0, 3 } }, { "valid", true } } }, { "selectedRowIndexes", nlohmann::json::array() } }) },
        { "tables of none, one and two rows",
            written(1, "scrubber",
                [](ViewProperties& properties) {
                    // A table without rows still stands for an empty array, though its column is
                    // named.
                    properties.writeTable("none", { "a" }, [](ViewProperties::TableRows&) {});
                    properties.writeTable("one", { "a", "b" }, [](ViewProperties::TableRows& rows) { rows.row().value(1).null(); });
                    // Cells go to the columns in the order they are named: the second row, 1, 7
                    // and 55.0, reads back as index 1, view 7 and x 55.0.
                    properties.writeTable("items", { "index", "view", "x" }, [](ViewProperties::TableRows& rows) {
                        rows.row().value(0).value(5).value(0.0);
                        rows.row().value(1).value(7).value(55.0);
                    });
                }),
            node(1, "scrubber",
                { { "none", nlohmann::json::array() }, { "one", { { { "a", 1 }, { "b", nullptr } } } },
                    { "items", { { { "index", 0 }, { "view", 5 }, { "x", 0.0 } }, { { "index", 1 }, { "view", 7 }, { "x", 55.0 } } } } }) },
        { "table rows that follow their steps and rows that break them",
            written(1, "scrubber",
                [](ViewProperties& properties) {
                    // The rows test cells that can be foretold from the rows before. Row 3 follows
                    // row 2 in everything: index +1, view +2, x +50, offset -2, with "visible" and
                    // "title" unchanged. Row 6 does the same after row 5, with view +1, x -1050.5
                    // and offset -4.
                    properties.writeTable("items", { "index", "view", "x", "visible", "title", "offset" }, [](ViewProperties::TableRows& rows) {
                        rows.row().value(0).value(5).value(0.0).value(false).value("a").value(-1);
                        rows.row().value(1).value(7).value(900.0).value(false).value("a").value(-3);
                        rows.row().value(2).value(9).value(950.0).value(true).value("b").value(-5);
                        rows.row().value(3).value(11).value(1000.0).value(true).value("b").value(-7);
                        // Breaks the steps of row 3: view grows by 1 instead of 2, x by 50.5
                        // instead of 50, and offset jumps from -7 to 2.
                        rows.row().value(4).value(12).value(1050.5).value(false).value("b").value(2);
                        // Adding -1050.5 to the x of the row before gives +0.0, so negative zero
                        // comes through only if its sign is kept by other means. "visible" also
                        // turns from a boolean into null.
                        rows.row().value(5).value(13).value(-0.0).null().value("b").value(-2);
                        rows.row().value(6).value(14).value(-1050.5).null().value("b").value(-6);
                    });
                }),
            node(1, "scrubber",
                { { "items",
                    { { { "index", 0 }, { "view", 5 }, { "x", 0.0 }, { "visible", false }, { "title", "a" }, { "offset", -1 } },
                        { { "index", 1 }, { "view", 7 }, { "x", 900.0 }, { "visible", false }, { "title", "a" }, { "offset", -3 } },
                        { { "index", 2 }, { "view", 9 }, { "x", 950.0 }, { "visible", true }, { "title", "b" }, { "offset", -5 } },
                        { { "index", 3 }, { "view", 11 }, { "x", 1000.0 }, { "visible", true }, { "title", "b" }, { "offset", -7 } },
                        { { "index", 4 }, { "view", 12 }, { "x", 1050.5 }, { "visible", false }, { "title", "b" }, { "offset", 2 } },
                        { { "index", 5 }, { "view", 13 }, { "x", -0.0 }, { "visible", nullptr }, { "title", "b" }, { "offset", -2 } },
                        { { "index", 6 }, { "view", 14 }, { "x", -1050.5 }, { "visible", nullptr }, { "title", "b" }, { "offset", -6 } } } } }) },
        { "ids that follow from where a node stands and ids that do not",
            written(10, "group",
                { written(20, "item", { item(21, "A", false) }), written(22, "item", { item(23, "A", false) }), written(24, "item", { item(26, "A", false) }),
                    written(40, "item", { item(41, "A", false), item(42, "B", false), item(43, "C", false), item(45, "D", false) }) }),
            node(10, "group", {},
                { node(20, "item", {}, { node(21, "button", { { "title", "A" }, { "alphaValue", 1.0 } }) }), node(22, "item", {}, { node(23, "button", { { "title", "A" }, { "alphaValue", 1.0 } }) }),
                    node(24, "item", {}, { node(26, "button", { { "title", "A" }, { "alphaValue", 1.0 } }) }),
                    node(40, "item", {},
                        { node(41, "button", { { "title", "A" }, { "alphaValue", 1.0 } }), node(42, "button", { { "title", "B" }, { "alphaValue", 1.0 } }),
                            node(43, "button", { { "title", "C" }, { "alphaValue", 1.0 } }), node(45, "button", { { "title", "D" }, { "alphaValue", 1.0 } }) }) }) },
        { "siblings alike, one lacking a property, one of another kind, one with children",
            written(1, "group",
                { item(2, "A", true), item(3, "A", true), item(4, "A", false), written(5, "textField", [](ViewProperties& properties) { properties.set("title", "A"); }),
                    written(6, "item", { item(7, "B", false) }), written(8, "item", { item(9, "B", false), item(10, "C", true) }) }),
            node(1, "group", {},
                { node(2, "button", { { "title", "A" }, { "alphaValue", 1.0 }, { "hidden", true } }), node(3, "button", { { "title", "A" }, { "alphaValue", 1.0 }, { "hidden", true } }),
                    node(4, "button", { { "title", "A" }, { "alphaValue", 1.0 } }), node(5, "textField", { { "title", "A" } }),
                    node(6, "item", {}, { node(7, "button", { { "title", "B" }, { "alphaValue", 1.0 } }) }),
                    node(8, "item", {}, { node(9, "button", { { "title", "B" }, { "alphaValue", 1.0 } }), node(10, "button", { { "title", "C" }, { "alphaValue", 1.0 }, { "hidden", true } }) }) }) },
    };
    for (const auto& test : cases) {
        // Each view is converted twice, through the text and directly by toViewNode. Holding both
        // to the same expected tree keeps the two conversions from drifting apart.
        auto read = readBack(test.view);
        EXPECT_EQ(read, test.expected) << test.what << "\n"
                                       << protocol::compactTreeText(test.view);
        EXPECT_EQ(protocol::toViewNode(test.view), test.expected) << test.what;
    }
    // Numbers keep their kind: a view's opacity is a floating-point number even when whole.
    auto scalars = readBack(cases[1].view);
    // nlohmann's == finds 1.0 and 1 equal, so the tree comparison above cannot tell them apart and
    // the types need checks of their own.
    EXPECT_TRUE(scalars.properties["alphaValue"].is_number_float());
    EXPECT_TRUE(scalars.properties["selectedIndex"].is_number_integer());
    EXPECT_FALSE(scalars.properties["enabled"].is_number());
    auto table = readBack(cases[5].view).properties["items"];
    // Rows 4 and 5 are indexed below, so a shorter table has to stop the test here.
    ASSERT_EQ(table.size(), 7u);
    // -0.0 == 0.0 is true, so only the sign bit shows whether the minus survived.
    EXPECT_TRUE(table[5]["x"].is_number_float() && std::signbit(table[5]["x"].get<double>())) << "-0.0 read back as " << table[5]["x"];
    // The parser stores a non-negative integer as unsigned. This 2 follows -7, so a reader that
    // gets it by signed addition has to convert it to match what plain JSON would give.
    EXPECT_TRUE(table[4]["offset"].is_number_unsigned());
}

// Ten thousand running applications fit in a message with room to spare: a switcher's entry,
// written as the views write it, costs a few dozen bytes.
TEST(ViewTree, AWrittenSwitcherOfTenThousandAppsTakesAtMost60BytesAnApp)
{
    using protocol::ViewProperties;
    // Being constexpr, `count` can be used in the captureless lambdas below. An ordinary variable
    // would have to be captured.
    constexpr int count = 10000;
    std::vector<protocol::PresentedView> entries;
    for (int index = 0; index < count; ++index) {
        auto id = static_cast<protocol::ViewId>(100 + 2 * index);
        entries.push_back(written(id, "scrubberImageItemView", [](ViewProperties& properties) { properties.set("alphaValue", 1.0); },
            { written(id + 1, "imageView", [&](ViewProperties& properties) {
                // `index` is captured by reference, which holds because written() runs this lambda
                // before the loop moves on.
                properties.set("alphaValue", 1.0);
                properties.set("accessibilityTitle", "App" + std::to_string(index));
                properties.set("accessibilityRole", "AXButton");
                properties.write("image", [](protocol::JsonWriter& json) { json.beginObject().member("file", "/System/Library/GenericApplicationIcon.icns").member("width", 32.0).endObject(); });
            }) }));
    }
    auto scrubber = written(
        3, "scrubber", [](ViewProperties& properties) {
            // The "view" column repeats the formula for the entries' ids, 100 + 2 * index, so each
            // row points at a child that exists. Changing one formula means changing the other.
            properties.writeTable("items", { "index", "view", "x", "width", "height", "visible" }, [](ViewProperties::TableRows& rows) {
                for (int index = 0; index < count; ++index)
                    rows.row().value(index).value(100 + 2 * index).value(55.0 * index).value(50.0).value(30.0).value(index > count - 8);
            });
        },
        std::move(entries));
    auto text = protocol::compactTreeText(written(1, "touchBar", { written(2, "customItem", { std::move(scrubber) }) }));
    // The icon's path is 43 characters, so 60 bytes an entry are met only if values shared by
    // neighbours are not repeated. The limit is 600,000 bytes for the whole bar.
    EXPECT_LE(text.size(), count * 60u) << text.size() / count << " bytes an app";
}

// In these texts "i" is the id, "k" the kind, "p" the properties, "r" the names of removed
// properties, "c" the children and "t" the tables. Inside a table, "c" names the columns, "r"
// holds full rows and "d" rows of differences, which give a column's number and then its value.
TEST(ViewTree, MalformedCompactTreesAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        const char* text;
    };
    // In the case of the unknown column, [0,1] sets column 0 to 1, and [1,2] then names column 1
    // of a table that has only column 0.
    const Case cases[] = {
        { "no kind at the root", R"({"i":1})" },
        { "an id that is no unsigned number", R"({"i":-1,"k":"view"})" },
        { "removed properties without a model", R"({"i":1,"k":"view","r":["a"]})" },
        { "removed properties not named", R"({"i":1,"k":"g","c":[{"i":2,"k":"v"},{"i":3,"r":[1]}]})" },
        { "properties not an object", R"({"i":1,"k":"view","p":[1]})" },
        { "a table without keys", R"({"i":1,"k":"view","t":{"items":{"r":[[1]]}}})" },
        { "a table row of the wrong length", R"({"i":1,"k":"view","t":{"items":{"c":["a","b"],"r":[[1]]}}})" },
        { "a table key that is not a string", R"({"i":1,"k":"view","t":{"items":{"c":[1],"r":[[1]]}}})" },
        { "a first table row that leaves out cells", R"({"i":1,"k":"view","t":{"items":{"c":["a","b"],"d":[[0,1]]}}})" },
        { "a table row of differences without a value", R"({"i":1,"k":"view","t":{"items":{"c":["a"],"d":[[0,1],[0]]}}})" },
        { "a table row naming a column it does not have", R"({"i":1,"k":"view","t":{"items":{"c":["a"],"d":[[0,1],[1,2]]}}})" },
        { "a first child without an id and no model", R"({"i":1,"k":"view","c":[{"k":"v"}]})" },
        { "children not a list", R"({"i":1,"k":"view","c":{}})" },
        { "a child that is not an object", R"({"i":1,"k":"view","c":[3]})" },
    };
    for (const auto& test : cases) {
        // json::parse throws on bad syntax, so each text has to be well-formed JSON that is wrong
        // only as a tree.
        auto read = protocol::viewNodeFromJson(nlohmann::json::parse(test.text));
        EXPECT_FALSE(read) << test.what;
    }
    // Builds a chain of 101 objects: the root and 100 children, each the only child of the one
    // before. The second loop closes each child and its list, and the last brace closes the root.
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
        // Compares characters. EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(protocol::touchPhaseName(phase), name);
        EXPECT_EQ(protocol::touchPhaseNamed(name), phase) << name;
        protocol::TouchInput touch;
        touch.view = 7;
        touch.phase = phase;
        // Sends a whole touch through JSON as well, so that toJson and touchInputFromJson are held
        // to the same names as the two functions above.
        auto read = protocol::touchInputFromJson(protocol::toJson(touch));
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->phase, phase) << name;
    }
    // Near misses: another case, nothing at all, a mere beginning, another spelling and a trailing
    // space. A lookup that ignores case, trims or matches prefixes would let one through.
    for (const char* name : { "Began", "", "cancel", "canceled", "ended " }) {
        EXPECT_FALSE(protocol::touchPhaseNamed(name)) << '"' << name << '"';
        EXPECT_FALSE(protocol::touchInputFromJson({ { "view", 7 }, { "phase", name } })) << '"' << name << '"';
    }
}
