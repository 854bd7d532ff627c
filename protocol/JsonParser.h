#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace protocol {

// Parses one JSON text into the same value nlohmann::json::parse gives, or nothing where it
// would refuse the text. Messages are parsed here: a whole view tree arrives with every
// opening of a bar, and nlohmann's own reader spends most of its time per character.
std::optional<nlohmann::json> parseJson(std::string_view text);

} // namespace protocol
