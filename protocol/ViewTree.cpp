#include "protocol/ViewTree.h"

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
    if (depth > maximumDepth)
        return Error::make("view tree too deep");
    if (!json.is_object())
        return Error::make("view node is not an object");
    auto id = json.find("id");
    auto kind = json.find("kind");
    if (id == json.end() || !id->is_number_unsigned())
        return Error::make("view node has no unsigned id");
    if (kind == json.end() || !kind->is_string())
        return Error::make("view node has no kind");
    ViewNode node;
    node.id = id->get<ViewId>();
    node.kind = kind->get<std::string>();
    if (auto properties = json.find("properties"); properties != json.end()) {
        if (!properties->is_object())
            return Error::make("view properties are not an object");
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
            auto* ownedChild = owned ? &owned->at("children").at(index) : nullptr;
            node.children.push_back(TRY(decodeNode((*children)[index], ownedChild, depth + 1)));
        }
    }
    return node;
}

Result<TouchInput::Phase> phaseNamed(const std::string& name)
{
    if (name == "began")
        return TouchInput::Phase::Began;
    if (name == "moved")
        return TouchInput::Phase::Moved;
    if (name == "ended")
        return TouchInput::Phase::Ended;
    if (name == "cancelled")
        return TouchInput::Phase::Cancelled;
    return Error::make("unknown touch phase");
}

Result<TouchInput::Type> touchTypeNamed(const nlohmann::json& name)
{
    if (name == "direct")
        return TouchInput::Type::Direct;
    if (name == "indirect")
        return TouchInput::Type::Indirect;
    return Error::make("unknown touch type");
}

const char* phaseName(TouchInput::Phase phase)
{
    switch (phase) {
    case TouchInput::Phase::Began: return "began";
    case TouchInput::Phase::Moved: return "moved";
    case TouchInput::Phase::Ended: return "ended";
    case TouchInput::Phase::Cancelled: return "cancelled";
    }
    return "began";
}

}

const ViewNode* ViewNode::find(ViewId view) const
{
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
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : node.children)
        children.push_back(toJson(child));
    return { { "id", node.id }, { "kind", node.kind }, { "properties", node.properties }, { "children", std::move(children) } };
}

nlohmann::json toJson(ViewNode&& node)
{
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

nlohmann::json toJson(const TouchInput& touch)
{
    return { { "view", touch.view }, { "phase", phaseName(touch.phase) }, { "x", touch.x }, { "y", touch.y },
        { "touchType", touch.touchType == TouchInput::Type::Direct ? "direct" : "indirect" }, { "modifierFlags", touch.modifierFlags } };
}

Result<ViewNode> viewNodeFromJson(const nlohmann::json& json)
{
    return decodeNode(json, nullptr, 0);
}

Result<ViewNode> viewNodeFromJson(nlohmann::json&& json)
{
    return decodeNode(json, &json, 0);
}

Result<TouchInput> touchInputFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return Error::make("touch is not an object");
    auto view = json.find("view");
    auto phase = json.find("phase");
    if (view == json.end() || !view->is_number_unsigned() || phase == json.end() || !phase->is_string())
        return Error::make("touch needs a view id and a phase");
    TouchInput touch;
    touch.view = view->get<ViewId>();
    touch.phase = TRY(phaseNamed(phase->get_ref<const std::string&>()));
    if (auto type = json.find("touchType"); type != json.end())
        touch.touchType = TRY(touchTypeNamed(*type));
    for (auto [key, target] : { std::pair { "x", &touch.x }, std::pair { "y", &touch.y } }) {
        auto coordinate = json.find(key);
        if (coordinate == json.end())
            continue;
        if (!coordinate->is_number())
            return Error::make("touch coordinate is not a number");
        *target = coordinate->get<double>();
    }
    if (auto flags = json.find("modifierFlags"); flags != json.end()) {
        if (!flags->is_number_unsigned())
            return Error::make("touch modifier flags are not an unsigned number");
        touch.modifierFlags = flags->get<std::uint64_t>();
    }
    return touch;
}

} // namespace protocol
