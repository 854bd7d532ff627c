#pragma once

#include "base/Result.h"
#include "protocol/Forward.h"
#include "protocol/TouchInput.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protocol {

// A presented view tree as the system sees it: what a bar, tray item or window shows.
// `kind` names the view class ("touchBar", "customItem", "scrubber", "button", ...);
// `properties` holds its live state (title, image, opacity, state, selection, ...).
struct ViewNode {
    ViewId id { 0 };
    std::string kind;
    nlohmann::json properties = nlohmann::json::object();
    std::vector<ViewNode> children;

    bool operator==(const ViewNode&) const = default;
    const ViewNode* find(ViewId view) const;
};

nlohmann::json toJson(const ViewNode& node);
// The same, spending `node`: its properties are moved into the value.
nlohmann::json toJson(ViewNode&& node);
// The form a process sends its trees in, which viewNodeFromJson reads as it reads the full one.
// A bar repeats itself (a thousand icons with the same settings), so each node is written as
// it differs from its model: the node before it among its siblings, or for a first child the
// first child of its parent's model. Members:
//   "i" id, "k" kind (absent: the model's), "p" properties that differ from or are not in the
//   model's, "r" names of the model's properties it does not have, "c" children, and "t"
//   properties that are lists of objects with the same keys, as {"c": keys, "r": [values...]}.
nlohmann::json toCompactJson(const ViewNode& node);
nlohmann::json toJson(const TouchInput& touch);
// A table of the compact form as the list of objects it stands for: {"c": keys, "r": rows of
// values} or {"c": keys, "d": rows that say only where they differ from their prediction}
// (see ViewProperties.h).
base::Result<nlohmann::json> expandViewTable(const nlohmann::json& table);
// The id a later sibling has when it names none: the one before it, on by the same step.
ViewId predictedViewId(ViewId previous, ViewId beforePrevious);

// What the child at `index` of `parent` is written against in the compact form, by the writer
// and the reader alike: its model (the sibling before it; for the first child, the first child
// of the parent's model) and the id it has when it names none. The children before `index`
// must be there already.
template<typename Node>
std::pair<const Node*, std::optional<ViewId>> compactChildModel(const Node& parent, const Node* model, std::size_t index)
{
    const Node* childModel = index > 0      ? &parent.children[index - 1]
        : model && !model->children.empty() ? &model->children.front()
                                            : nullptr;
    std::optional<ViewId> id;
    if (index >= 2)
        id = predictedViewId(parent.children[index - 1].id, parent.children[index - 2].id);
    else if (index == 1)
        id = parent.children[0].id + 1;
    else if (childModel)
        id = parent.id + (childModel->id - model->id);
    return { childModel, id };
}
// Decoding never throws: a malformed value is an error saying what is wrong. Either form.
base::Result<ViewNode> viewNodeFromJson(const nlohmann::json& json);
// The same, spending `json`: properties are moved out of it.
base::Result<ViewNode> viewNodeFromJson(nlohmann::json&& json);
base::Result<TouchInput> touchInputFromJson(const nlohmann::json& json);

} // namespace protocol
