#include "platform/appkit/Connection.h"

#include "platform/appkit/SocketLink.h"
#include "protocol/ProcessMessages.h"

namespace platform {

namespace {

std::shared_ptr<Connection>& sharedSlot()
{
    static std::shared_ptr<Connection> connection;
    return connection;
}

// Starts at 0 and is incremented before use, so the first shared connection gets 1 and generation
// 0 means never installed as shared.
std::uint64_t& generationCounter()
{
    static std::uint64_t generation = 0;
    return generation;
}

} // namespace

std::shared_ptr<Connection> Connection::make(std::shared_ptr<protocol::Link> link)
{
    std::shared_ptr<Connection> connection(new Connection(std::move(link)));
    if (connection->m_link) {
        // The receiver holds the connection weakly: the connection owns the link, so a strong
        // capture stored in the link would keep both alive forever.
        std::weak_ptr<Connection> weak = connection;
        connection->m_link->setEventReceiver([weak](const std::string& text) {
            if (auto alive = weak.lock())
                // A rejected event is counted in rejectedEvents(); the link has no one to tell.
                (void)alive->receive(text);
        });
    }
    return connection;
}

Connection::Connection(std::shared_ptr<protocol::Link> link)
    : m_link(std::move(link)) { }

Connection::~Connection()
{
    // The link is shared and may outlive this object, so its receiver is taken away here.
    if (m_link)
        m_link->setEventReceiver(nullptr);
}

Connection& Connection::shared()
{
    // The reference owns nothing; code that may span a setShared should hold sharedPointer()
    // instead.
    return *sharedPointer();
}

std::shared_ptr<Connection> Connection::sharedPointer()
{
    auto& slot = sharedSlot();
    if (!slot) {
        // A process that nobody connected reaches the desktop daemon when its environment
        // names one; otherwise it has no system.
        slot = make(socketLinkFromEnvironment());
        slot->m_generation = ++generationCounter();
    }
    return slot;
}

void Connection::setShared(std::shared_ptr<Connection> connection)
{
    // Null empties the slot without advancing the counter; the next sharedPointer() then makes and
    // stamps a new connection.
    if (connection)
        connection->m_generation = ++generationCounter();
    sharedSlot() = std::move(connection);
}

bool Connection::isConnected() const
{
    return m_link && m_link->isOpen();
}

// `write` casts `message` back to its real type, so the two must come from the same message type.
std::string Connection::writeEnvelope(protocol::RequestId& id, bool leavesWorkspaceAlone, const std::string& name, BodyWriter write, const void* message)
{
    id = m_nextRequest++;
    if (!leavesWorkspaceAlone)
        ++m_traffic;
    std::string text(protocol::envelopeHead);
    write(text, message);
    protocol::appendEnvelopeTail(text, protocol::Envelope::Kind::Request, name, id);
    return text;
}

Result<nlohmann::json> Connection::exchange(const std::string& name, bool leavesWorkspaceAlone, BodyWriter write, const void* message)
{
    // Returning before writeEnvelope means a request without a link uses up no id and counts as no
    // traffic.
    if (!m_link)
        return Error::make("not connected to the system");
    protocol::RequestId id = 0;
    auto text = writeEnvelope(id, leavesWorkspaceAlone, name, write, message);
    auto answer = TRY(m_link->call(id, text));
    auto envelope = protocol::envelopeFromText(answer);
    if (!envelope)
        return Error::make("malformed answer to " + name + ": " + envelope.error().message);
    // Checked before the id and name, so the system's own error message gets through even when
    // they do not match.
    if (envelope->kind == protocol::Envelope::Kind::Error)
        return Error::make(envelope->message);
    if (envelope->kind != protocol::Envelope::Kind::Reply || envelope->id != id || envelope->name != name)
        return Error::make("answer to " + name + " does not match the request");
    return std::move(envelope->body);
}

Result<void> Connection::send(const std::string& name, bool leavesWorkspaceAlone, BodyWriter write, const void* message)
{
    if (!m_link)
        return Error::make("not connected to the system");
    protocol::RequestId id = 0;
    return m_link->post(writeEnvelope(id, leavesWorkspaceAlone, name, write, message));
}

ObservationToken Connection::onEventRaw(std::string name, RawEventHandler handler)
{
    auto id = m_nextRegistration++;
    m_handlers[name].push_back({ id, std::move(handler) });
    std::weak_ptr<Connection> weak = weak_from_this();
    return ObservationToken([weak, name, id] {
        auto connection = weak.lock();
        if (!connection)
            return;
        // The emptied list stays in the map under its name, which is why receive() also tests for
        // an empty one.
        auto& registrations = connection->m_handlers[name];
        std::erase_if(registrations, [id](const Registration& registration) { return registration.id == id; });
    });
}

Result<void> Connection::receive(const std::string& eventText)
{
    auto reject = [this](std::string reason) -> Result<void> {
        ++m_rejected;
        return Error::make(std::move(reason));
    };
    ++m_traffic;
    auto envelope = protocol::envelopeFromText(eventText);
    if (!envelope)
        return reject(envelope.error().message);
    if (envelope->kind != protocol::Envelope::Kind::Event)
        return reject("expected an event, got another message: " + envelope->name);
    auto found = m_handlers.find(envelope->name);
    if (found == m_handlers.end() || found->second.empty())
        return reject("no handler for event " + envelope->name);
    // A handler may register or remove handlers; it works on a copy so none is skipped.
    auto registrations = found->second;
    // Every handler runs even after one fails. If the second and third of three fail, the second's
    // error is returned and m_rejected rises by one.
    Result<void> outcome;
    for (const auto& registration : registrations) {
        auto handled = registration.handler(envelope->body);
        if (!handled && outcome.ok())
            outcome = handled;
    }
    if (!outcome.ok())
        ++m_rejected;
    return outcome;
}

protocol::ProcessId Connection::processIdentifier()
{
    if (m_processIdentifier)
        return *m_processIdentifier;
    // A failure is not stored, so the next call asks again.
    auto info = request(protocol::ProcessInfoRequest {});
    if (!info)
        return 0;
    m_processIdentifier = info->processIdentifier;
    return *m_processIdentifier;
}

} // namespace platform
