#include "protocol/Envelope.h"

namespace protocol {

namespace {

const char* kindName(Envelope::Kind kind)
{
    switch (kind) {
    case Envelope::Kind::Request: return "request";
    case Envelope::Kind::Reply: return "reply";
    case Envelope::Kind::Error: return "error";
    case Envelope::Kind::Event: return "event";
    }
    return "event";
}

std::optional<Envelope> reject(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

}

Envelope Envelope::request(std::string name, RequestId id, nlohmann::json body)
{
    return Envelope { Kind::Request, std::move(name), id, std::move(body), {} };
}

Envelope Envelope::reply(const Envelope& request, nlohmann::json body)
{
    return Envelope { Kind::Reply, request.name, request.id, std::move(body), {} };
}

Envelope Envelope::error(std::string name, RequestId id, std::string message)
{
    return Envelope { Kind::Error, std::move(name), id, nlohmann::json::object(), std::move(message) };
}

Envelope Envelope::event(std::string name, nlohmann::json body)
{
    return Envelope { Kind::Event, std::move(name), 0, std::move(body), {} };
}

nlohmann::json toJson(const Envelope& envelope)
{
    nlohmann::json json { { "type", kindName(envelope.kind) }, { "name", envelope.name } };
    if (envelope.kind != Envelope::Kind::Event)
        json["id"] = envelope.id;
    if (envelope.kind == Envelope::Kind::Error)
        json["message"] = envelope.message;
    else
        json["body"] = envelope.body;
    return json;
}

std::string toText(const Envelope& envelope)
{
    // Replacement of invalid UTF-8 keeps a bad string from throwing on its way out.
    return toJson(envelope).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Envelope> envelopeFromJson(const nlohmann::json& json, std::string* error)
{
    if (!json.is_object())
        return reject(error, "message is not an object");
    auto type = json.find("type");
    auto name = json.find("name");
    if (type == json.end() || !type->is_string())
        return reject(error, "message has no type");
    if (name == json.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return reject(error, "message has no name");

    Envelope envelope;
    envelope.name = name->get<std::string>();
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "request")
        envelope.kind = Envelope::Kind::Request;
    else if (kind == "reply")
        envelope.kind = Envelope::Kind::Reply;
    else if (kind == "error")
        envelope.kind = Envelope::Kind::Error;
    else if (kind == "event")
        envelope.kind = Envelope::Kind::Event;
    else
        return reject(error, "unknown message type");

    if (envelope.kind != Envelope::Kind::Event) {
        auto id = json.find("id");
        if (id == json.end() || !id->is_number_unsigned())
            return reject(error, "message has no request id");
        envelope.id = id->get<RequestId>();
    }
    if (envelope.kind == Envelope::Kind::Error) {
        auto message = json.find("message");
        if (message == json.end() || !message->is_string())
            return reject(error, "error has no message");
        envelope.message = message->get<std::string>();
        return envelope;
    }
    auto body = json.find("body");
    if (body == json.end() || !body->is_object())
        return reject(error, "message body is not an object");
    envelope.body = *body;
    return envelope;
}

std::optional<Envelope> envelopeFromText(std::string_view text, std::string* error)
{
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return reject(error, "message is not JSON");
    return envelopeFromJson(json, error);
}

} // namespace protocol
