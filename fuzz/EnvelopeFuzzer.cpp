#include "fuzz/Messages.h"
#include "protocol/Codec.h"
#include "protocol/Envelope.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

using namespace protocol;

// What a decoded message promises: it writes back to a value that decodes again to the same
// value, and its text writer agrees with the value writer.
template<typename Message>
void check(const nlohmann::json& body)
{
    auto decoded = decode<Message>(body);
    auto spent = decode<Message>(nlohmann::json(body));
    if (decoded.ok() != spent.ok())
        std::abort();
    if (!decoded)
        return;
    auto encoded = encode(*decoded);
    if (encodeText(*decoded) != encoded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        std::abort();
    auto again = decode<Message>(encoded);
    if (!again || encode(*again) != encoded)
        std::abort();
}

} // namespace

// An envelope text as the daemon and every process read it from the socket, and its body as each
// message of the catalogue: the requests, their replies and the events.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto envelope = envelopeFromText(text);
    if (!envelope)
        return 0;
    // What was read writes back to a text that reads as the same envelope.
    auto reread = envelopeFromText(toText(*envelope));
    if (!reread || reread->kind != envelope->kind || reread->name != envelope->name || reread->id != envelope->id
        || reread->message != envelope->message)
        std::abort();
    const auto& body = envelope->body;
    forEachMessage([&]<typename Message>() { check<Message>(body); });
    return 0;
}
