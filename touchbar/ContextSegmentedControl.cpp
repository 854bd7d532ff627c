/*
 * Turns a list of commands into a segmented control with one localized label per command, in list
 * order. Each segment is then tagged with its command's raw value, so a tap handler can tell the
 * command without knowing the order.
 */
#include "touchbar/ContextSegmentedControl.h"

#include "platform/foundation/Bundle.h"

#include <string>

namespace vantory {

const char* labelKey(ContextCommand command)
{
    switch (command) {
    case ContextCommand::terminate:
        return "Quit";
    case ContextCommand::hide:
        return "Hide";
    case ContextCommand::unhide:
        return "Show";
    }
    return "";
}

std::shared_ptr<ContextSegmentedControl> ContextSegmentedControl::make(const std::vector<ContextCommand>& commands, Action action)
{
    auto bundle = platform::Bundle::mainBundle();
    std::vector<std::string> labels;
    labels.reserve(commands.size());
    for (auto command : commands)
        labels.push_back(bundle->localizedStringForKey(labelKey(command), std::string()));
    auto control = segmentedControlWithLabels<ContextSegmentedControl>(std::move(labels), platform::SegmentSwitchTracking::momentary, std::move(action));
    // For terminate and unhide, segments 0 and 1 get the tags 0 and 2, so a position cannot stand
    // for a command.
    for (std::size_t index = 0; index < commands.size(); ++index)
        control->setTagForSegment(static_cast<std::int64_t>(commands[index]), static_cast<std::int64_t>(index));
    return control;
}

} // namespace vantory
