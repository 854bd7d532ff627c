#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fixed names of the keyed-archive format, shared by KeyedArchiver and KeyedUnarchiver.
namespace platform::keyedarchive {

inline constexpr std::string_view archiverKey = "$archiver";
inline constexpr std::string_view archiverName = "NSKeyedArchiver";
inline constexpr std::string_view versionKey = "$version";
inline constexpr std::int64_t version = 100000;
inline constexpr std::string_view topKey = "$top";
inline constexpr std::string_view objectsKey = "$objects";
inline constexpr std::string_view rootKey = "root";
inline constexpr std::string_view nullObject = "$null";
inline constexpr std::string_view classKey = "$class";
inline constexpr std::string_view classNameKey = "$classname";
inline constexpr std::string_view classesKey = "$classes";

// A field key that begins with "$" gets one more, so "$class" stays the archive's own.
inline std::string escapedKey(const std::string& key)
{
    return key.starts_with('$') ? "$" + key : key;
}

} // namespace platform::keyedarchive
