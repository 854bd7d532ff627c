#pragma once

#include "platform/appkit/View.h"

namespace platform {

// One item of a scrubber. The scrubber makes room for it and handles touches on it: a tap
// on an item view or anything inside it selects the item.
class ScrubberItemView : public View {
protected:
    std::string_view kind() const override { return ViewKind::scrubberItemView; }
};

} // namespace platform
