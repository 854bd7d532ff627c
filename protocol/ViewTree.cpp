/*
 * Converts view trees and touches to JSON and back. A tree has two JSON forms: a full one that
 * spells out each node, and a compact one where a node holds its differences from a model, a node
 * already handled. Reader and writer must pick the same model for each child, so siblings are
 * handled front to back and the properties go through before the children. Lists of similar
 * objects inside the compact form travel as tables, which are expanded row by row from the values
 * of the rows before. Malformed input comes back as an error that the recursion passes up through
 * TRY, so no partial tree is returned.
 */
#include "protocol/ViewTree.h"

#include <array>
#include <utility>

namespace protocol {

namespace {

using base::Error;
using base::Result;

// Trees nest views a few levels deep; anything deeper than this is refused, not recursed.
constexpr int maximumDepth = 64;

// With `owned` (the same value as `json`, the caller's to spend), properties are moved out of it
// rather than copied.
Result<ViewNode> decodeNode(const nlohmann::json& json, nlohmann::json* owned, int depth)
{
    // The root is at depth 0, so a node at depth 64 is still read and its children are refused.
    if (depth > maximumDepth)
        return Error::make("view tree too deep");
    if (!json.is_object())
        return Error::make("view node is not an object");
    // The number must have the unsigned JSON type. Parsing gives that type to non-negative
    // integers, while a value built from a signed C++ integer fails here even when it is positive.
    auto id = json.find("id");
    auto kind = json.find("kind");
    if (id == json.end() || !id->is_number_unsigned())
        return Error::make("view node has no unsigned id");
    if (kind == json.end() || !kind->is_string())
        return Error::make("view node has no kind");
    ViewNode node;
    node.id = id->get<ViewId>();
    node.kind = kind->get<std::string>();
    // A node without properties keeps the empty object that ViewNode starts with, so code that
    // looks names up in it needs no special case.
    if (auto properties = json.find("properties"); properties != json.end()) {
        if (!properties->is_object())
            return Error::make("view properties are not an object");
        // The move empties the value but leaves its key in the parent object, so the lookup of the
        // children below still works on the same JSON.
        if (owned)
            node.properties = std::move(owned->at("properties"));
        else
            node.properties = *properties;
    }
    if (auto children = json.find("children"); children != json.end()) {
        if (!children->is_array())
            return Error::make("view children are not an array");
        node.children.reserve(children->size());
        for (std::size_t index = 0; index < children->size(); ++index) {
            // The same child reached through the mutable parent, so that `json` and `owned` keep
            // naming one value at every level. When the caller lends its JSON, null passes down
            // and the whole subtree is copied.
            auto* ownedChild = owned ? &owned->at("children").at(index) : nullptr;
            node.children.push_back(TRY(decodeNode((*children)[index], ownedChild, depth + 1)));
        }
    }
    return node;
}

// The next value of a table column from the two before it: a number goes on by the same step
// when both are numbers of its kind, anything else repeats. Arithmetic wraps, as on the writer's
// side (ViewProperties), so both predict the same.
nlohmann::json predictedCell(const nlohmann::json& previous, const nlohmann::json* beforePrevious)
{
    // Without a second row there is no step to continue. The signed and unsigned JSON types also
    // count as different, so after -1 and then 0 in parsed text the prediction is 0, not 1.
    if (!beforePrevious || previous.type() != beforePrevious->type())
        return previous;
    // This test must come before the next one, because is_number_integer is also true for unsigned
    // numbers. Wrapping makes falling columns work: 5 then 3 gives 3 + (3 - 5), which is 1 modulo
    // 2^64.
    if (previous.is_number_unsigned()) {
        auto last = previous.get<std::uint64_t>();
        return last + (last - beforePrevious->get<std::uint64_t>());
    }
    // The sum is done in unsigned arithmetic because signed overflow is undefined in C++. For
    // example -5 then -2 gives 1.
    if (previous.is_number_integer()) {
        auto last = static_cast<std::uint64_t>(previous.get<std::int64_t>());
        return static_cast<std::int64_t>(last + (last - static_cast<std::uint64_t>(beforePrevious->get<std::int64_t>())));
    }
    if (previous.is_number_float()) {
        auto last = previous.get<double>();
        return last + (last - beforePrevious->get<double>());
    }
    return previous;
}

// The compact form (toCompactJson): each node from its model's properties and what it says.
// `predicted` is the id it has when it names none (see ViewProperties.h).
Result<ViewNode> decodeCompactNode(const nlohmann::json& json, const ViewNode* model, std::optional<ViewId> predicted, int depth)
{
    if (depth > maximumDepth)
        return Error::make("view tree too deep");
    if (!json.is_object())
        return Error::make("view node is not an object");
    ViewNode node;
    // Read before the children, since the first child's predicted id is counted from this one. The
    // root comes with no prediction and so must name its id.
    if (auto id = json.find("i"); id != json.end()) {
        if (!id->is_number_unsigned())
            return Error::make("view node has no unsigned id");
        node.id = id->get<ViewId>();
    } else if (predicted) {
        node.id = *predicted;
    } else {
        return Error::make("view node has no unsigned id");
    }
    // A node with neither a kind of its own nor a model to take it from is an error, which makes
    // the kind mandatory at the root.
    if (auto kind = json.find("k"); kind != json.end()) {
        if (!kind->is_string())
            return Error::make("view node has no kind");
        node.kind = kind->get<std::string>();
    } else if (model) {
        node.kind = model->kind;
    } else {
        return Error::make("view node has no kind");
    }
    // Start from a copy of all the model's properties, then remove, change and add tables, in that
    // order. A name in both "r" and "p" therefore ends up present, and one in both "p" and "t"
    // ends up with the table. Children are not inherited: a node without "c" has none.
    if (model)
        node.properties = model->properties;
    // Removal makes sense only against a model, so a root with "r" is refused. Names that the
    // model does not have are ignored by erase.
    if (auto removed = json.find("r"); removed != json.end()) {
        if (!removed->is_array() || !model)
            return Error::make("removed view properties are not a list");
        for (const auto& name : *removed) {
            if (!name.is_string())
                return Error::make("removed view properties are not a list");
            node.properties.erase(name.get_ref<const std::string&>());
        }
    }
    if (auto changed = json.find("p"); changed != json.end()) {
        if (!changed->is_object())
            return Error::make("view properties are not an object");
        for (const auto& [name, value] : changed->items())
            node.properties[name] = value;
    }
    if (auto tables = json.find("t"); tables != json.end()) {
        if (!tables->is_object())
            return Error::make("view tables are not an object");
        for (const auto& [name, table] : tables->items())
            node.properties[name] = TRY(expandViewTable(table));
    }
    if (auto children = json.find("c"); children != json.end()) {
        if (!children->is_array())
            return Error::make("view children are not an array");
        node.children.reserve(children->size());
        for (std::size_t index = 0; index < children->size(); ++index) {
            // This looks at the children already decoded, so it must run before the push and in
            // order. Siblings 5 and 8 predict 11, and a second child after 5 predicts 6. A first
            // child keeps its model's distance from the parent: if the model is 10 with first
            // child 12, a node 20 predicts 22.
            auto [childModel, childId] = compactChildModel(node, model, index);
            node.children.push_back(TRY(decodeCompactNode((*children)[index], childModel, childId, depth + 1)));
        }
    }
    return node;
}

Result<TouchInput::Type> touchTypeNamed(const nlohmann::json& name)
{
    // Comparing the JSON value directly needs no type check first: a value that is not a string
    // equals neither name and ends in the error.
    if (name == "direct")
        return TouchInput::Type::Direct;
    if (name == "indirect")
        return TouchInput::Type::Indirect;
    return Error::make("unknown touch type");
}

// Each phase with the name it travels under, in the order of the enumeration.
constexpr std::array<std::pair<TouchInput::Phase, const char*>, 4> phaseNames { {
    { TouchInput::Phase::Began, "began" },
    { TouchInput::Phase::Moved, "moved" },
    { TouchInput::Phase::Ended, "ended" },
    { TouchInput::Phase::Cancelled, "cancelled" },
} };

} // namespace

std::optional<TouchInput::Phase> touchPhaseNamed(std::string_view name)
{
    // The match is exact, including case. touchPhaseName searches the same table, so the two
    // directions cannot drift apart.
    for (const auto& [phase, phaseName] : phaseNames) {
        if (name == phaseName)
            return phase;
    }
    return std::nullopt;
}

const char* touchPhaseName(TouchInput::Phase phase)
{
    // The search compares values and does not index by the enumerator, so the result does not
    // depend on the numbering. A value outside the table gives "began", and the returned pointer
    // is never null.
    for (const auto& [each, name] : phaseNames) {
        if (each == phase)
            return name;
    }
    return phaseNames.front().second;
}

ViewId predictedViewId(ViewId previous, ViewId beforePrevious)
{
    // Siblings 40 and 42 predict 44. It needs two earlier ids, so compactChildModel calls it from
    // the third child on.
    return previous + (previous - beforePrevious);
}

Result<nlohmann::json> expandViewTable(const nlohmann::json& table)
{
    // For a value that is not an object all three become end(), which the check below turns into
    // an error. When both "r" and "d" are there, "r" is used.
    auto keys = table.is_object() ? table.find("c") : table.end();
    auto full = table.is_object() ? table.find("r") : table.end();
    auto differing = table.is_object() ? table.find("d") : table.end();
    auto rows = full != table.end() ? full : differing;
    if (keys == table.end() || rows == table.end() || !keys->is_array() || !rows->is_array())
        return Error::make("view table needs keys and rows");
    // Checked once here so that taking the keys as string references while building each row
    // cannot throw.
    for (const auto& key : *keys) {
        if (!key.is_string())
            return Error::make("view table keys are not strings");
    }
    auto columns = keys->size();
    // The last two expanded rows, with cells in key order. They hold full values, not what the row
    // said, because predictions build on the expanded result.
    std::vector<nlohmann::json> previous, beforePrevious, cells;
    nlohmann::json list = nlohmann::json::array();
    list.get_ref<nlohmann::json::array_t&>().reserve(rows->size());
    for (std::size_t index = 0; index < rows->size(); ++index) {
        const auto& row = (*rows)[index];
        if (!row.is_array())
            return Error::make("view table row does not match its keys");
        // `rows` equals `full` only when "r" was found, so this tells the two row formats apart.
        if (rows == full) {
            if (row.size() != columns)
                return Error::make("view table row does not match its keys");
            cells.assign(row.begin(), row.end());
        } else {
            // [column, value, column, value...] where the row differs from its prediction.
            if (row.size() % 2 != 0)
                return Error::make("view table row does not match its keys");
            // Marks the columns the row names. The null filling `cells` cannot do this, as null is
            // also a value a row may give.
            std::vector<bool> given(columns, false);
            cells.assign(columns, nullptr);
            for (std::size_t cell = 0; cell < row.size(); cell += 2) {
                // The range check has to come before the column is used as an index. If a row
                // names a column twice, the later value stands.
                if (!row[cell].is_number_unsigned() || row[cell].get<std::uint64_t>() >= columns)
                    return Error::make("view table row does not match its keys");
                auto column = row[cell].get<std::size_t>();
                cells[column] = row[cell + 1];
                given[column] = true;
            }
            for (std::size_t column = 0; column < columns; ++column) {
                if (given[column])
                    continue;
                // The first row has nothing to be predicted from, so it must name every column.
                if (index == 0)
                    return Error::make("view table row does not match its keys");
                // With one column and rows [0, 10], [0, 13] and [], the third cell becomes 16. Had
                // the second row been empty too, it would have repeated 10.
                cells[column] = predictedCell(previous[column], index >= 2 ? &beforePrevious[column] : nullptr);
            }
        }
        nlohmann::json element = nlohmann::json::object();
        // The cells are copied, not moved, because the next two rows still predict from them. If a
        // key is listed twice, its last column wins.
        for (std::size_t column = 0; column < columns; ++column)
            element[(*keys)[column].get_ref<const std::string&>()] = cells[column];
        list.push_back(std::move(element));
        // The older row must be replaced first, or `previous` would be overwritten before it is
        // handed on. The clear brings the moved-from vector back to a known state.
        beforePrevious = std::move(previous);
        previous = std::move(cells);
        cells.clear();
    }
    return list;
}

const ViewNode* ViewNode::find(ViewId view) const
{
    // Searches the node itself first, then each subtree in order, so with duplicate ids the first
    // in that order is returned. The pointer leads into this tree and lasts only as long as its
    // child vectors stay unchanged.
    if (id == view)
        return this;
    for (const auto& child : children) {
        if (const auto* found = child.find(view))
            return found;
    }
    return nullptr;
}

nlohmann::json toJson(const ViewNode& node)
{
    // "children" is written even when it is empty, and the properties are copied, so `node` stays
    // usable.
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : node.children)
        children.push_back(toJson(child));
    return { { "id", node.id }, { "kind", node.kind }, { "properties", node.properties }, { "children", std::move(children) } };
}

nlohmann::json toJson(ViewNode&& node)
{
    // Afterwards `node` keeps its id and its number of children, but the kinds and properties
    // throughout the tree have been moved from and must not be relied on.
    nlohmann::json children = nlohmann::json::array();
    children.get_ref<nlohmann::json::array_t&>().reserve(node.children.size());
    for (auto& child : node.children)
        children.push_back(toJson(std::move(child)));
    nlohmann::json json = nlohmann::json::object();
    json["id"] = node.id;
    json["kind"] = std::move(node.kind);
    json["properties"] = std::move(node.properties);
    json["children"] = std::move(children);
    return json;
}

namespace {

// A list of at least two objects that all have the same keys, written as one row of values per
// object under the keys written once.
bool isTable(const nlohmann::json& value)
{
    // A single object, or a list whose first object is empty, is not a table and travels as an
    // ordinary property.
    if (!value.is_array() || value.size() < 2 || !value.front().is_object() || value.front().empty())
        return false;
    const auto& first = value.front().get_ref<const nlohmann::json::object_t&>();
    for (const auto& element : value) {
        // Equal sizes keep the key iterator below from running past the end of the first object.
        if (!element.is_object() || element.size() != first.size())
            return false;
        // JSON objects keep their keys sorted here, so walking both side by side is enough to
        // compare the key sets.
        auto key = first.begin();
        for (const auto& [name, unused] : element.get_ref<const nlohmann::json::object_t&>()) {
            if (name != key->first)
                return false;
            ++key;
        }
    }
    return true;
}

nlohmann::json tableOf(const nlohmann::json& value)
{
    // Needs a value that isTable accepted. The keys come from the first object alone, and sorted
    // order puts every row's cells under them: [{"a":1,"b":2},{"a":3,"b":4}] becomes keys
    // ["a","b"] and rows [1,2] and [3,4].
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [name, unused] : value.front().items())
        keys.push_back(name);
    nlohmann::json rows = nlohmann::json::array();
    rows.get_ref<nlohmann::json::array_t&>().reserve(value.size());
    for (const auto& element : value) {
        nlohmann::json row = nlohmann::json::array();
        for (const auto& [name, cell] : element.get_ref<const nlohmann::json::object_t&>())
            row.push_back(cell);
        rows.push_back(std::move(row));
    }
    return { { "c", std::move(keys) }, { "r", std::move(rows) } };
}

nlohmann::json compactNode(const ViewNode& node, const ViewNode* model)
{
    nlohmann::json json = nlohmann::json::object();
    // Written even where the reader could predict it. At the root it is also the member by which
    // viewNodeFromJson recognises the compact form.
    json["i"] = node.id;
    if (!model || model->kind != node.kind)
        json["k"] = node.kind;
    nlohmann::json changed = nlohmann::json::object();
    nlohmann::json tables = nlohmann::json::object();
    for (const auto& [name, value] : node.properties.items()) {
        if (model) {
            // An equal property is left out entirely, because the reader starts from the model's
            // copy.
            auto same = model->properties.find(name);
            if (same != model->properties.end() && *same == value)
                continue;
        }
        // Each property goes to exactly one of the two objects, so the order in which the reader
        // applies them does not matter for trees written here.
        if (isTable(value))
            tables[name] = tableOf(value);
        else
            changed[name] = value;
    }
    if (!changed.empty())
        json["p"] = std::move(changed);
    if (!tables.empty())
        json["t"] = std::move(tables);
    // Without this list, a property that the model has and this node lacks would reappear when
    // read.
    if (model) {
        nlohmann::json removed = nlohmann::json::array();
        for (const auto& [name, unused] : model->properties.items()) {
            if (!node.properties.contains(name))
                removed.push_back(name);
        }
        if (!removed.empty())
            json["r"] = std::move(removed);
    }
    if (!node.children.empty()) {
        nlohmann::json children = nlohmann::json::array();
        children.get_ref<nlohmann::json::array_t&>().reserve(node.children.size());
        for (std::size_t index = 0; index < node.children.size(); ++index) {
            // The same choice of model as compactChildModel makes for the reader. Changing one
            // without the other would apply the differences to the wrong node.
            const ViewNode* childModel = index > 0  ? &node.children[index - 1]
                : model && !model->children.empty() ? &model->children.front()
                                                    : nullptr;
            children.push_back(compactNode(node.children[index], childModel));
        }
        json["c"] = std::move(children);
    }
    return json;
}

} // namespace

nlohmann::json toCompactJson(const ViewNode& node)
{
    // The root has no model, so its kind and all its properties are written out.
    return compactNode(node, nullptr);
}

nlohmann::json toJson(const TouchInput& touch)
{
    // The phase and touch type names are those that touchInputFromJson accepts, so a touch written
    // here can be read back.
    return { { "view", touch.view }, { "phase", touchPhaseName(touch.phase) }, { "x", touch.x }, { "y", touch.y },
        { "touchType", touch.touchType == TouchInput::Type::Direct ? "direct" : "indirect" }, { "modifierFlags", touch.modifierFlags } };
}

Result<ViewNode> viewNodeFromJson(const nlohmann::json& json)
{
    // The full form calls its id "id", so the presence of "i" is enough to choose the decoder.
    if (json.is_object() && json.contains("i"))
        return decodeCompactNode(json, nullptr, std::nullopt, 0);
    return decodeNode(json, nullptr, 0);
}

Result<ViewNode> viewNodeFromJson(nlohmann::json&& json)
{
    // The compact form is copied even here, since its properties are merged into those of the
    // model.
    if (json.is_object() && json.contains("i"))
        return decodeCompactNode(json, nullptr, std::nullopt, 0);
    // Both arguments name the same value: the first is for checking and reading, the second allows
    // the properties to be moved out.
    return decodeNode(json, &json, 0);
}

Result<TouchInput> touchInputFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return Error::make("touch is not an object");
    auto view = json.find("view");
    auto phase = json.find("phase");
    // Only these two members are required. A touch type, coordinate or modifier flags that are
    // absent keep the defaults of TouchInput, but a malformed one is an error.
    if (view == json.end() || !view->is_number_unsigned() || phase == json.end() || !phase->is_string())
        return Error::make("touch needs a view id and a phase");
    TouchInput touch;
    touch.view = view->get<ViewId>();
    auto named = touchPhaseNamed(phase->get_ref<const std::string&>());
    if (!named)
        return Error::make("unknown touch phase");
    touch.phase = *named;
    if (auto type = json.find("touchType"); type != json.end())
        touch.touchType = TRY(touchTypeNamed(*type));
    // Pairs each key with the member it fills, so both coordinates go through the same checks.
    // Integers are accepted and converted, so 3 is read as 3.0.
    for (auto [key, target] : { std::pair { "x", &touch.x }, std::pair { "y", &touch.y } }) {
        auto coordinate = json.find(key);
        if (coordinate == json.end())
            continue;
        if (!coordinate->is_number())
            return Error::make("touch coordinate is not a number");
        *target = coordinate->get<double>();
    }
    if (auto flags = json.find("modifierFlags"); flags != json.end()) {
        // A negative number parses as a signed value and is refused here, not wrapped into a large
        // set of flags.
        if (!flags->is_number_unsigned())
            return Error::make("touch modifier flags are not an unsigned number");
        touch.modifierFlags = flags->get<std::uint64_t>();
    }
    return touch;
}

} // namespace protocol
