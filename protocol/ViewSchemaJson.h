#pragma once

#include "protocol/ViewSchema.h"

#include <nlohmann/json.hpp>

namespace protocol {

// The view-tree declaration as the display page and the end-to-end runner read it:
// {"kinds": [...], "properties": [...], "enums": {"ButtonType": {"switchButton": 3, ...}, ...}}
nlohmann::json viewSchemaJson();

} // namespace protocol
