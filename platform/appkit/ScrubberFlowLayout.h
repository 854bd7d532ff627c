#pragma once

#include "platform/appkit/Geometry.h"

namespace platform {

// Lays a scrubber's items out in one row. Each item takes the size the scrubber's delegate
// gives when it is a flow-layout delegate, otherwise itemSize.
class ScrubberFlowLayout {
public:
    Size itemSize() const { return m_itemSize; }
    void setItemSize(Size size) { m_itemSize = size; }
    double itemSpacing() const { return m_itemSpacing; }
    void setItemSpacing(double spacing) { m_itemSpacing = spacing; }

private:
    Size m_itemSize { 50, 30 };
    double m_itemSpacing { 0 };
};

} // namespace platform
