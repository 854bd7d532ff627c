#pragma once

#include "base/Result.h"
#include "protocol/Codec.h"
#include "protocol/Forward.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// What crosses the link: one JSON object per message.
//   request  {"type":"request","name":N,"id":I,"body":{...}}   answered by exactly one of
//   reply    {"type":"reply","name":N,"id":I,"body":{...}}
//   error    {"type":"error","name":N,"id":I,"message":"..."}
//   event    {"type":"event","name":N,"body":{...}}             one-way, never answered
// A reply or error carries the name and id of the request it answers.
struct Envelope {
    enum class Kind { Request,
        Reply,
        Error,
        Event };

    Kind kind { Kind::Event };
    std::string name;
    RequestId id { 0 };
    nlohmann::json body = nlohmann::json::object();
    // Only for Kind::Error.
    std::string message;

    static Envelope request(std::string name, RequestId id, nlohmann::json body);
    static Envelope reply(const Envelope& request, nlohmann::json body);
    static Envelope error(std::string name, RequestId id, std::string message);
    static Envelope event(std::string name, nlohmann::json body);

    // Typed builders: the message's static `name` and its encoded fields.
    template<typename Message>
    static Envelope request(const Message& message, RequestId id) { return request(Message::name, id, encode(message)); }
    template<typename Message>
    static Envelope event(const Message& message) { return event(Message::name, encode(message)); }

    bool operator==(const Envelope&) const = default;
};

nlohmann::json toJson(const Envelope& envelope);
std::string toText(const Envelope& envelope);
// An envelope written in place, as toText writes it: envelopeHead, the body's text (encodeText,
// appendText), then appendEnvelopeTail. Not for errors, which have no body.
inline constexpr std::string_view envelopeHead = "{\"body\":";
void appendEnvelopeTail(std::string& out, Envelope::Kind kind, const std::string& name, RequestId id);
// Never throws: garbage, a wrong type or a missing member is an error saying which.
base::Result<Envelope> envelopeFromJson(const nlohmann::json& json);
base::Result<Envelope> envelopeFromText(std::string_view text);

} // namespace protocol
