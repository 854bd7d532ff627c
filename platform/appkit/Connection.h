#pragma once

#include "platform/foundation/ObservationToken.h"
#include "platform/foundation/Forward.h"
#include "protocol/Codec.h"
#include "protocol/Envelope.h"
#include "protocol/Link.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The one way the platform objects of a process reach the system: typed requests with a
// reply, and handlers for the events the system sends. Events arrive on the main run loop (the
// link schedules them), and handlers run then, never inside request().
//
// A process has one shared connection. Without a link every request fails with an error value,
// so objects used before (or without) a system degrade instead of crashing.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> make(std::shared_ptr<protocol::Link> link);

    // The process's connection; a disconnected one until setShared is called.
    static Connection& shared();
    static std::shared_ptr<Connection> sharedPointer();
    // Installs a new shared connection. Process-wide platform objects (the shared workspace, the
    // application object, the Touch Bar client) live in a PerConnection and start afresh on
    // their next use.
    static void setShared(std::shared_ptr<Connection> connection);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isConnected() const;
    // Increases with every setShared, so a cached object can tell it belongs to an older link.
    std::uint64_t generation() const { return m_generation; }

    template<typename Message>
    Result<typename Message::Reply> request(const Message& message)
    {
        auto body = TRY(exchange(Message::name, protocol::leavesWorkspaceAlone<Message>, &writeBody<Message>, &message));
        auto reply = protocol::decode<typename Message::Reply>(body);
        if (!reply)
            return Error::make(std::string("malformed reply to ") + Message::name + ": " + reply.error().message);
        return reply;
    }
    // Sends a request without waiting for its answer, for calls whose outcome the process never
    // looks at: the system handles it before anything this process sends after it. Only a
    // link failure is reported.
    template<typename Message>
    Result<void> post(const Message& message)
    {
        return send(Message::name, protocol::leavesWorkspaceAlone<Message>, &writeBody<Message>, &message);
    }

    // Handlers run in registration order for every event of that name.
    template<typename Event>
    ObservationToken onEvent(std::function<void(const Event&)> handler)
    {
        return onEventRaw(Event::name, [handler = std::move(handler)](const nlohmann::json& body) -> Result<void> {
            auto event = protocol::decode<Event>(body);
            if (!event)
                return Error::make(std::string("malformed ") + Event::name + ": " + event.error().message);
            handler(*event);
            return {};
        });
    }
    using RawEventHandler = std::function<Result<void>(const nlohmann::json& body)>;
    ObservationToken onEventRaw(std::string name, RawEventHandler handler);

    // Hands one incoming envelope text to the handlers. Garbage, a non-event envelope, an
    // unknown name or a body that does not decode is rejected with an error value; nothing else
    // changes. The link calls this; tests may call it directly.
    Result<void> receive(const std::string& eventText);
    std::uint64_t rejectedEvents() const { return m_rejected; }
    // Counts every request sent and every event handed in, whatever its outcome, but for the
    // requests whose message says they leave the workspace alone: a workspace reply cached while
    // this has not moved cannot have been overtaken by anything this process said or heard.
    std::uint64_t traffic() const { return m_traffic; }

    // The calling process's identifier as the system knows it: asked once, then kept. 0 when
    // disconnected.
    protocol::ProcessId processIdentifier();

private:
    explicit Connection(std::shared_ptr<protocol::Link> link);

    // Writes a message's body at the end of an envelope text being made.
    using BodyWriter = void (*)(std::string& out, const void* message);
    template<typename Message>
    static void writeBody(std::string& out, const void* message)
    {
        protocol::detail::appendText(out, *static_cast<const Message*>(message));
    }
    // The request's envelope, written in one pass (a view tree is tens of kilobytes, and is
    // copied nowhere), with the request's new id. A request that leaves the workspace alone
    // does not count as traffic.
    std::string writeEnvelope(protocol::RequestId& id, bool leavesWorkspaceAlone, const std::string& name, BodyWriter write, const void* message);
    Result<nlohmann::json> exchange(const std::string& name, bool leavesWorkspaceAlone, BodyWriter write, const void* message);
    Result<void> send(const std::string& name, bool leavesWorkspaceAlone, BodyWriter write, const void* message);

    struct Registration {
        std::uint64_t id;
        RawEventHandler handler;
    };

    std::shared_ptr<protocol::Link> m_link;
    std::map<std::string, std::vector<Registration>> m_handlers;
    std::uint64_t m_nextRegistration { 1 };
    protocol::RequestId m_nextRequest { 1 };
    std::uint64_t m_generation { 0 };
    std::uint64_t m_rejected { 0 };
    std::uint64_t m_traffic { 0 };
    std::optional<protocol::ProcessId> m_processIdentifier;
};

} // namespace platform
