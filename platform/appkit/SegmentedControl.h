#pragma once

#include "platform/appkit/View.h"

#include <cstdint>
#include <functional>

namespace platform {

enum class SegmentSwitchTracking : std::int64_t {
    selectOne = 0,
    selectAny = 1,
    momentary = 2,
    momentaryAccelerator = 3,
};

// Raw values of the platform's segment styles and control sizes.
enum class SegmentStyle : std::int64_t {
    automatic = 0,
    rounded = 1,
    roundRect = 3,
    texturedSquare = 4,
    smallSquare = 6,
    separated = 8,
    texturedRounded = 2,
    capsule = 5,
};

enum class ControlSize : std::int64_t {
    regular = 0,
    small = 1,
    mini = 2,
    large = 3,
};

// A row of labelled segments. A touch selects the segment under it and sends the action;
// with momentary tracking the selection lasts only while the action runs. Segments without a
// set width are `automaticSegmentWidth` points wide, which is where the system places touches.
class SegmentedControl : public View {
public:
    using Action = std::function<void(SegmentedControl&)>;

    static constexpr double automaticSegmentWidth = 80;

    // Made through the type asked for, so a subclass gets an instance of itself.
    template<typename T = SegmentedControl>
    static std::shared_ptr<T> segmentedControlWithLabels(std::vector<std::string> labels, SegmentSwitchTracking trackingMode, Action action)
    {
        auto control = std::make_shared<T>();
        control->setSegmentCount(static_cast<std::int64_t>(labels.size()));
        for (std::size_t index = 0; index < labels.size(); ++index)
            control->setLabelForSegment(std::move(labels[index]), static_cast<std::int64_t>(index));
        control->setTrackingMode(trackingMode);
        control->setAction(std::move(action));
        return control;
    }

    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

    std::int64_t segmentCount() const { return static_cast<std::int64_t>(m_segments.size()); }
    void setSegmentCount(std::int64_t count);
    // Out-of-range segments read as empty and ignore writes.
    std::string labelForSegment(std::int64_t segment) const;
    void setLabelForSegment(std::string label, std::int64_t segment);
    std::int64_t tagForSegment(std::int64_t segment) const;
    void setTagForSegment(std::int64_t tag, std::int64_t segment);
    double widthForSegment(std::int64_t segment) const;
    // A disabled segment takes no touches or clicks.
    bool isEnabledForSegment(std::int64_t segment) const
    {
        const auto* found = this->segment(segment);
        return found && found->enabled;
    }
    void setEnabledForSegment(bool enabled, std::int64_t segment)
    {
        if (auto* found = this->segment(segment))
            setMirrored(found->enabled, enabled);
    }
    void setWidthForSegment(double width, std::int64_t segment);

    SegmentStyle segmentStyle() const { return m_segmentStyle; }
    void setSegmentStyle(SegmentStyle style) { setMirrored(m_segmentStyle, style); }
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size) { setMirrored(m_controlSize, size); }

    SegmentSwitchTracking trackingMode() const { return m_trackingMode; }
    void setTrackingMode(SegmentSwitchTracking mode) { setMirrored(m_trackingMode, mode); }
    // -1 when none is selected. Setting it sends no action.
    std::int64_t selectedSegment() const { return m_selectedSegment; }
    void setSelectedSegment(std::int64_t segment);

    // The segment under a horizontal position in the control, or -1.
    std::int64_t segmentAtPosition(double x) const;
    // What a touch on `segment` does.
    void performClickOnSegment(std::int64_t segment);

    bool performTap(View& hit, const protocol::TouchInput& touch) override;

protected:
    std::string_view kind() const override { return ViewKind::segmentedControl; }
    void addProperties(protocol::ViewProperties& properties) const override;

private:
    struct Segment {
        std::string label;
        std::int64_t tag { 0 };
        double width { 0 };
        bool enabled { true };
    };
    Segment* segment(std::int64_t index);
    const Segment* segment(std::int64_t index) const;

    Action m_action;
    std::vector<Segment> m_segments;
    SegmentSwitchTracking m_trackingMode { SegmentSwitchTracking::selectOne };
    SegmentStyle m_segmentStyle { SegmentStyle::automatic };
    ControlSize m_controlSize { ControlSize::regular };
    std::int64_t m_selectedSegment { -1 };
};

} // namespace platform
