#include "protocol/Codec.h"

#include <algorithm>
#include <cstring>

namespace protocol::detail {

std::string jsonText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendMembers(std::string& out, std::vector<std::pair<const char*, std::string>>& members)
{
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    out += '{';
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index > 0)
            out += ',';
        out += jsonText(members[index].first);
        out += ':';
        out += members[index].second;
    }
    out += '}';
}

} // namespace protocol::detail
