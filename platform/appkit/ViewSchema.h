#pragma once

#include "protocol/ViewSchema.h"

namespace platform {

// The names a view writes into the tree the system mirrors, and the enumerations whose raw
// values it carries, as the system declares them.
namespace ViewKind = protocol::ViewKind;
namespace ViewProperty = protocol::ViewProperty;
namespace ViewField = protocol::ViewField;

using protocol::ButtonType;
using protocol::CellImagePosition;
using protocol::ControlStateValue;
using protocol::RectEdge;

} // namespace platform
