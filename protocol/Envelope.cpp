/*
 * Builds message envelopes, writes them as JSON and reads them back with their shape checked.
 * toJson and toText are meant to give the same content; toText writes the body straight into the
 * output string and lets appendEnvelopeTail add the other keys. Both reading functions go through
 * decodeEnvelope and differ in whether the body is copied or moved.
 */
#include "protocol/Envelope.h"

#include "protocol/JsonParser.h"

namespace protocol {

namespace {

const char* kindName(Envelope::Kind kind)
{
    switch (kind) {
    case Envelope::Kind::Request:
        return "request";
    case Envelope::Kind::Reply:
        return "reply";
    case Envelope::Kind::Error:
        return "error";
    case Envelope::Kind::Event:
        return "event";
    }
    // Reached only if kind holds a value outside the enumerators.
    return "event";
}

// The inverse of kindName; the match is exact, so "Request" is refused.
base::Result<Envelope::Kind> kindNamed(const std::string& name)
{
    if (name == "request")
        return Envelope::Kind::Request;
    if (name == "reply")
        return Envelope::Kind::Reply;
    if (name == "error")
        return Envelope::Kind::Error;
    if (name == "event")
        return Envelope::Kind::Event;
    return base::Error::make("unknown message type");
}

} // namespace

Envelope Envelope::request(std::string name, RequestId id, nlohmann::json body)
{
    return Envelope { Kind::Request, std::move(name), id, std::move(body), {} };
}

// Name and id are taken from the request, so the requester can match the answer to it.
Envelope Envelope::reply(const Envelope& request, nlohmann::json body)
{
    return Envelope { Kind::Reply, request.name, request.id, std::move(body), {} };
}

Envelope Envelope::error(std::string name, RequestId id, std::string message)
{
    return Envelope { Kind::Error, std::move(name), id, nlohmann::json::object(), std::move(message) };
}

// An event expects no answer: its id is 0 and is left out when written.
Envelope Envelope::event(std::string name, nlohmann::json body)
{
    return Envelope { Kind::Event, std::move(name), 0, std::move(body), {} };
}

nlohmann::json toJson(const Envelope& envelope)
{
    nlohmann::json json { { "type", kindName(envelope.kind) }, { "name", envelope.name } };
    if (envelope.kind != Envelope::Kind::Event)
        json["id"] = envelope.id;
    // An error carries a message in place of a body, and decodeEnvelope expects the same.
    if (envelope.kind == Envelope::Kind::Error)
        json["message"] = envelope.message;
    else
        json["body"] = envelope.body;
    return json;
}

std::string toText(const Envelope& envelope)
{
    // Errors take the longer way because the tail has no place for a message.
    if (envelope.kind == Envelope::Kind::Error)
        return detail::jsonText(toJson(envelope));
    std::string text(envelopeHead);
    detail::appendJson(text, envelope.body);
    appendEnvelopeTail(text, envelope.kind, envelope.name, envelope.id);
    return text;
}

// Expects out to end right after the body, and closes the envelope's object itself.
void appendEnvelopeTail(std::string& out, Envelope::Kind kind, const std::string& name, RequestId id)
{
    // The same text as toJson(envelope).dump() without copying the body, which can be a whole
    // view tree or workspace: keys are written in sorted order, and "body" sorts first.
    nlohmann::json header { { "type", kindName(kind) }, { "name", name } };
    if (kind != Envelope::Kind::Event)
        header["id"] = id;
    auto rest = detail::jsonText(header);
    out += ',';
    // Skips the header's opening brace and keeps its closing one. For a reply "a" with id 7, the
    // header {"id":7,"name":"a","type":"reply"} is added as "id":7,"name":"a","type":"reply"}
    // after the comma.
    out.append(rest, 1);
}

namespace {

// Takes the body out of `owned` (the same value as `json`, parsed by the caller for this
// alone) when given, copies it otherwise.
base::Result<Envelope> decodeEnvelope(const nlohmann::json& json, nlohmann::json* owned)
{
    using base::Error;
    if (!json.is_object())
        return Error::make("message is not an object");
    auto type = json.find("type");
    auto name = json.find("name");
    if (type == json.end() || !type->is_string())
        return Error::make("message has no type");
    if (name == json.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return Error::make("message has no name");

    Envelope envelope;
    envelope.name = name->get<std::string>();
    envelope.kind = TRY(kindNamed(type->get_ref<const std::string&>()));

    if (envelope.kind != Envelope::Kind::Event) {
        auto id = json.find("id");
        // Negative, fractional and text ids are refused. On an event, an id is ignored.
        if (id == json.end() || !id->is_number_unsigned())
            return Error::make("message has no request id");
        envelope.id = id->get<RequestId>();
    }
    if (envelope.kind == Envelope::Kind::Error) {
        auto message = json.find("message");
        if (message == json.end() || !message->is_string())
            return Error::make("error has no message");
        envelope.message = message->get<std::string>();
        // Returns before the body is looked at, so an error needs none.
        return envelope;
    }
    auto body = json.find("body");
    if (body == json.end() || !body->is_object())
        return Error::make("message body is not an object");
    // The move changes the value that `json` also refers to, so it comes last, after everything
    // else has been read and checked.
    if (owned)
        envelope.body = std::move(owned->at("body"));
    else
        envelope.body = *body;
    return envelope;
}

} // namespace

base::Result<Envelope> envelopeFromJson(const nlohmann::json& json)
{
    return decodeEnvelope(json, nullptr);
}

base::Result<Envelope> envelopeFromText(std::string_view text)
{
    auto json = parseJson(text);
    if (!json)
        return base::Error::make("message is not JSON");
    // The parsed value is local to this call, so its body can be moved out, which spares copying a
    // large one.
    return decodeEnvelope(*json, &*json);
}

} // namespace protocol
