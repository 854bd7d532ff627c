#include "protocol/Codec.h"
#include "protocol/JsonParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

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

} // namespace

// The message reader and writer against nlohmann's: the same texts refused, the same values
// accepted, the same texts written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto fast = protocol::parseJson(text);
    auto reference = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (fast.has_value() == reference.is_discarded())
        std::abort();
    if (fast && !same(*fast, reference))
        std::abort();
    // And what was read is written as nlohmann writes it.
    if (fast && protocol::detail::jsonText(*fast) != fast->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        std::abort();
    return 0;
}
