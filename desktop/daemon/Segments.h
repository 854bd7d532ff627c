#pragma once

#include "protocol/ViewTree.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// Segments of a segmented control, as its view tree lays them out: one after the other from
// its left edge, each as wide as its "width".
namespace desktop::daemon {

// The middle of segment `index`, in points from the control's left edge; nothing when the
// view is no segmented control or has no such segment.
inline std::optional<double> segmentMiddle(const protocol::ViewNode& control, std::size_t index)
{
    if (control.kind != "segmentedControl")
        return std::nullopt;
    auto segments = control.properties.find("segments");
    if (segments == control.properties.end() || !segments->is_array() || index >= segments->size())
        return std::nullopt;
    double left = 0;
    for (std::size_t at = 0; at <= index; ++at) {
        const auto& width = (*segments)[at].find("width");
        double wide = width != (*segments)[at].end() && width->is_number() ? width->get<double>() : 0;
        if (at == index)
            return left + wide / 2;
        left += wide;
    }
    return std::nullopt;
}

// The first segmented control under `root` (depth first) with a segment labelled `label`, and
// the middle of that segment.
inline std::optional<std::pair<const protocol::ViewNode*, double>> segmentLabelled(const protocol::ViewNode& root, std::string_view label)
{
    if (root.kind == "segmentedControl") {
        auto segments = root.properties.find("segments");
        if (segments != root.properties.end() && segments->is_array()) {
            for (std::size_t index = 0; index < segments->size(); ++index) {
                const auto& segment = (*segments)[index];
                auto text = segment.find("label");
                if (text != segment.end() && text->is_string() && text->get_ref<const std::string&>() == label) {
                    if (auto middle = segmentMiddle(root, index))
                        return std::pair { &root, *middle };
                }
            }
        }
    }
    for (const auto& child : root.children) {
        if (auto found = segmentLabelled(child, label))
            return found;
    }
    return std::nullopt;
}

} // namespace desktop::daemon
