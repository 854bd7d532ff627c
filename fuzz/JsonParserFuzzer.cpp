#include "protocol/Codec.h"
#include "protocol/JsonParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Equal and of the same kinds all the way down: nlohmann's own == takes 0 and -0, signed and
// unsigned, for the same number, and a reader must not turn one into the other.
bool same(const nlohmann::json& a, const nlohmann::json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !same(*left, *right))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t index = 0; index < a.size(); ++index) {
            if (!same(a[index], b[index]))
                return false;
        }
        return true;
    }
    if (a.is_number_float())
        return a.dump() == b.dump();
    return a == b;
}

// How deep a value nests: arrays and objects count a level each, a value inside the innermost
// one a level more. Walked without recursing, since nlohmann reads any depth; stops past `limit`.
std::size_t depthOf(const nlohmann::json& value, std::size_t limit)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending { { &value, 1 } };
    while (!pending.empty() && deepest <= limit) {
        auto [at, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (at->is_structured()) {
            for (const auto& inner : *at)
                pending.emplace_back(&inner, level + 1);
        }
    }
    return deepest;
}

} // namespace

// The message reader and writer against nlohmann's: the same texts refused, the same values
// accepted, the same texts written. Where the message reader is stricter than nlohmann, it
// refuses what nlohmann accepts: a value nested deeper than 256, and a text holding a NUL byte
// (nlohmann's end of input, after which it reads nothing).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto fast = protocol::parseJson(text);
    auto reference = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    bool refused = reference.is_discarded() || text.find('\0') != std::string_view::npos || depthOf(reference, 256) > 256;
    if (fast.has_value() == refused)
        std::abort();
    if (fast && !same(*fast, reference))
        std::abort();
    // And what was read is written as nlohmann writes it.
    if (fast && protocol::detail::jsonText(*fast) != fast->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        std::abort();
    return 0;
}
