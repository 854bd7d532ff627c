#pragma once

#include "touchbar/ContextCommand.h"

#include "platform/appkit/SegmentedControl.h"

#include <memory>
#include <vector>

namespace vantory {

// The context bar's command control: one momentary segment per command, tagged with the
// command's raw value. The tags, not the positions, say which command a segment is.
class ContextSegmentedControl final : public platform::SegmentedControl {
public:
    static std::shared_ptr<ContextSegmentedControl> make(const std::vector<ContextCommand>& commands, Action action);
};

} // namespace vantory
