#include "protocol/ViewTree.h"

namespace protocol {

namespace {

bool fail(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

// Trees nest views a few levels deep; anything deeper than this is refused, not recursed.
constexpr int maximumDepth = 64;

bool decodeNode(const nlohmann::json& json, ViewNode& node, int depth, std::string* error)
{
    if (depth > maximumDepth)
        return fail(error, "view tree too deep");
    if (!json.is_object())
        return fail(error, "view node is not an object");
    auto id = json.find("id");
    auto kind = json.find("kind");
    if (id == json.end() || !id->is_number_unsigned())
        return fail(error, "view node has no unsigned id");
    if (kind == json.end() || !kind->is_string())
        return fail(error, "view node has no kind");
    node.id = id->get<ViewId>();
    node.kind = kind->get<std::string>();
    if (auto properties = json.find("properties"); properties != json.end()) {
        if (!properties->is_object())
            return fail(error, "view properties are not an object");
        node.properties = *properties;
    }
    if (auto children = json.find("children"); children != json.end()) {
        if (!children->is_array())
            return fail(error, "view children are not an array");
        for (const auto& child : *children) {
            ViewNode decoded;
            if (!decodeNode(child, decoded, depth + 1, error))
                return false;
            node.children.push_back(std::move(decoded));
        }
    }
    return true;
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

nlohmann::json toJson(const TouchInput& touch)
{
    return { { "view", touch.view }, { "phase", phaseName(touch.phase) }, { "x", touch.x }, { "y", touch.y },
        { "touchType", touch.touchType == TouchInput::Type::Direct ? "direct" : "indirect" } };
}

std::optional<ViewNode> viewNodeFromJson(const nlohmann::json& json, std::string* error)
{
    ViewNode node;
    if (!decodeNode(json, node, 0, error))
        return std::nullopt;
    return node;
}

std::optional<TouchInput> touchInputFromJson(const nlohmann::json& json, std::string* error)
{
    if (!json.is_object()) {
        fail(error, "touch is not an object");
        return std::nullopt;
    }
    auto view = json.find("view");
    auto phase = json.find("phase");
    if (view == json.end() || !view->is_number_unsigned() || phase == json.end() || !phase->is_string()) {
        fail(error, "touch needs a view id and a phase");
        return std::nullopt;
    }
    TouchInput touch;
    touch.view = view->get<ViewId>();
    auto name = phase->get<std::string>();
    if (name == "began")
        touch.phase = TouchInput::Phase::Began;
    else if (name == "moved")
        touch.phase = TouchInput::Phase::Moved;
    else if (name == "ended")
        touch.phase = TouchInput::Phase::Ended;
    else if (name == "cancelled")
        touch.phase = TouchInput::Phase::Cancelled;
    else {
        fail(error, "unknown touch phase");
        return std::nullopt;
    }
    if (auto type = json.find("touchType"); type != json.end()) {
        if (*type == "direct")
            touch.touchType = TouchInput::Type::Direct;
        else if (*type == "indirect")
            touch.touchType = TouchInput::Type::Indirect;
        else {
            fail(error, "unknown touch type");
            return std::nullopt;
        }
    }
    for (auto [key, target] : { std::pair { "x", &touch.x }, std::pair { "y", &touch.y } }) {
        auto coordinate = json.find(key);
        if (coordinate == json.end())
            continue;
        if (!coordinate->is_number()) {
            fail(error, "touch coordinate is not a number");
            return std::nullopt;
        }
        *target = coordinate->get<double>();
    }
    return touch;
}

} // namespace protocol
