/*
 * Keeps a row of segments and turns touches into a selection and an action call. Per-segment
 * access goes through segment(), whose null result for a bad index makes getters return defaults
 * and setters do nothing. A tap runs from segmentAtPosition to performClickOnSegment. Widths are
 * stored as 0 when automatic and resolved to automaticSegmentWidth for hit testing and mirroring
 * alike.
 */
#include "platform/appkit/SegmentedControl.h"

namespace platform {

SegmentedControl::Segment* SegmentedControl::segment(std::int64_t index)
{
    if (index < 0 || index >= segmentCount())
        return nullptr;
    return &m_segments[static_cast<std::size_t>(index)];
}

const SegmentedControl::Segment* SegmentedControl::segment(std::int64_t index) const
{
    if (index < 0 || index >= segmentCount())
        return nullptr;
    return &m_segments[static_cast<std::size_t>(index)];
}

void SegmentedControl::setSegmentCount(std::int64_t count)
{
    // Growing appends enabled, unlabelled segments and shrinking drops the last ones; a selection
    // among those dropped is cleared.
    m_segments.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
    if (m_selectedSegment >= segmentCount())
        m_selectedSegment = -1;
    setNeedsMirroring();
}

std::string SegmentedControl::labelForSegment(std::int64_t index) const
{
    const auto* found = segment(index);
    return found ? found->label : std::string();
}

void SegmentedControl::setLabelForSegment(std::string label, std::int64_t index)
{
    if (auto* found = segment(index)) {
        found->label = std::move(label);
        setNeedsMirroring();
    }
}

std::int64_t SegmentedControl::tagForSegment(std::int64_t index) const
{
    const auto* found = segment(index);
    return found ? found->tag : 0;
}

void SegmentedControl::setTagForSegment(std::int64_t tag, std::int64_t index)
{
    if (auto* found = segment(index)) {
        found->tag = tag;
        setNeedsMirroring();
    }
}

double SegmentedControl::widthForSegment(std::int64_t index) const
{
    const auto* found = segment(index);
    return found ? found->width : 0;
}

void SegmentedControl::setWidthForSegment(double width, std::int64_t index)
{
    if (auto* found = segment(index)) {
        // Zero or less is stored as 0, which stands for the automatic width.
        found->width = width > 0 ? width : 0;
        setNeedsMirroring();
    }
}

void SegmentedControl::setSelectedSegment(std::int64_t index)
{
    // An index without a segment clears the selection.
    m_selectedSegment = segment(index) ? index : -1;
    setNeedsMirroring();
}

std::int64_t SegmentedControl::segmentAtPosition(double x) const
{
    // Adds widths from the left. Widths 0 and 100 cover 0 to 80 and 80 to 180; the right edge is
    // exclusive, so x 80 is segment 1 and x 180 gives -1.
    double left = 0;
    for (std::int64_t index = 0; index < segmentCount(); ++index) {
        double width = m_segments[static_cast<std::size_t>(index)].width;
        double right = left + (width > 0 ? width : automaticSegmentWidth);
        if (x >= left && x < right)
            return index;
        left = right;
    }
    return -1;
}

void SegmentedControl::performClickOnSegment(std::int64_t index)
{
    // Also stops the -1 of a touch outside the segments.
    if (!segment(index) || !segment(index)->enabled)
        return;
    // The action may drop the last other reference, and the control is still used after it.
    auto keepAlive = weak_from_this().lock();
    setSelectedSegment(index);
    // Runs a copy, so the action may replace itself through setAction while it runs.
    if (auto action = m_action)
        action(*this);
    bool momentary = m_trackingMode == SegmentSwitchTracking::momentary || m_trackingMode == SegmentSwitchTracking::momentaryAccelerator;
    // Cleared only after the action, which can thus still read selectedSegment.
    if (momentary)
        setSelectedSegment(-1);
}

bool SegmentedControl::performTap(View&, const protocol::TouchInput& touch)
{
    performClickOnSegment(segmentAtPosition(touch.x));
    return true;
}

void SegmentedControl::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.write(ViewProperty::segments, [&](protocol::JsonWriter& json) {
        json.beginArray();
        for (const auto& each : m_segments) {
            // The width goes out resolved, 80 for a stored 0, matching what segmentAtPosition
            // measures with.
            json.beginObject()
                .member(ViewProperty::enabled, each.enabled)
                .member(ViewField::label, each.label)
                .member(ViewField::tag, each.tag)
                .member(ViewField::width, each.width > 0 ? each.width : automaticSegmentWidth)
                .endObject();
        }
        json.endArray();
    });
    properties.set(ViewProperty::trackingMode, static_cast<std::int64_t>(m_trackingMode));
    properties.set(ViewProperty::selectedSegment, m_selectedSegment);
    properties.set(ViewProperty::segmentStyle, static_cast<std::int64_t>(m_segmentStyle));
    properties.set(ViewProperty::controlSize, static_cast<std::int64_t>(m_controlSize));
}

} // namespace platform
