#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace protocol {

// Parses one JSON text into the same value nlohmann::json::parse gives, or nothing where it
// would refuse the text. Messages are parsed here: a whole view tree arrives with every
// opening of a bar, and nlohmann's own reader spends most of its time per character.
//
// Unlike nlohmann, a text holding a NUL byte is refused: nlohmann takes the first one for the
// end of its input and reads "3\0" followed by anything at all as 3. No JSON text holds one (in a
// string it is written escaped).
//
// A text nested deeper than maximumJsonDepth is refused too, however it is read: arrays and
// objects inside each other count a level each, and a value inside the innermost one counts one
// more. Nothing that reads a value recurses further than that, and no value from outside is
// deeper.
inline constexpr std::size_t maximumJsonDepth = 256;
std::optional<nlohmann::json> parseJson(std::string_view text);

// Whether the text nests at most `limit` deep, counted so; one pass, strings skipped.
bool nestsWithin(std::string_view text, std::size_t limit);

} // namespace protocol
