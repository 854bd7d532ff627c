#pragma once

#include "protocol/ControlMessages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Small helpers that the daemon's files share.
namespace desktop::daemon {

inline std::chrono::steady_clock::duration seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

// A field that names something, as the text it names it by: a string as it is, a number as
// its digits.
inline std::string text(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

// The window and panel verbs' fields of the wrong type, refused before anything reads them
// with a type.
inline std::optional<nlohmann::json> wrongFieldType(const std::string& verb, const nlohmann::json& command)
{
    static const std::vector<std::pair<const char*, nlohmann::json::value_t>> typed {
        { "pid", nlohmann::json::value_t::number_integer }, { "viewId", nlohmann::json::value_t::number_unsigned },
        { "panel", nlohmann::json::value_t::number_unsigned }, { "row", nlohmann::json::value_t::number_integer },
        { "dropOperation", nlohmann::json::value_t::number_integer }, { "x", nlohmann::json::value_t::number_float },
        { "y", nlohmann::json::value_t::number_float }, { "perform", nlohmann::json::value_t::boolean },
        { "item", nlohmann::json::value_t::number_integer },
    };
    for (const auto& [field, type] : typed) {
        auto found = command.find(field);
        if (found == command.end())
            continue;
        bool fits = type == nlohmann::json::value_t::boolean ? found->is_boolean()
            : type == nlohmann::json::value_t::number_float  ? found->is_number()
            : type == nlohmann::json::value_t::number_unsigned ? found->is_number_unsigned()
                                                                : found->is_number_integer();
        if (!fits)
            return protocol::controlError(verb + ": " + field + " has the wrong type");
    }
    return std::nullopt;
}

// A field that holds an array of strings; nothing when it is absent or holds anything else.
inline std::optional<std::vector<std::string>> strings(const nlohmann::json& command, const char* field)
{
    auto found = command.find(field);
    if (found == command.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> values;
    for (const auto& value : *found) {
        if (!value.is_string())
            return std::nullopt;
        values.push_back(value.get<std::string>());
    }
    return values;
}

}
