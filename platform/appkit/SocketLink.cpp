#include "platform/appkit/SocketLink.h"

#include "base/UnixSocket.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/Envelope.h"
#include "protocol/ProcessMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace platform {

namespace {

// The daemon's messages can be large (every running application, a whole tree), but not
// without end: a line longer than this means the daemon is not one.
constexpr std::size_t maximumIncomingLine = 64 * 1024 * 1024;
constexpr protocol::RequestId helloRequest = 0;

// What a line is, read from its end without parsing it: the daemon writes an envelope's
// members in name order, so "id", "name" and "type" follow the body. A line that is not laid
// out so is parsed whole. The reader of the text (Connection) parses it anyway; this keeps a
// large reply from being parsed twice.
struct LineKind {
    bool event { false };
    std::optional<protocol::RequestId> id;
};

LineKind classify(const std::string& line)
{
    constexpr std::string_view eventEnd = "\"type\":\"event\"}";
    if (line.ends_with(eventEnd))
        return { true, std::nullopt };
    if (line.ends_with("\"type\":\"reply\"}") || line.ends_with("\"type\":\"error\"}")) {
        auto at = line.rfind("\"id\":");
        if (at != std::string::npos) {
            protocol::RequestId id = 0;
            std::size_t index = at + 5;
            bool digits = false;
            bool fits = true;
            for (; index < line.size() && line[index] >= '0' && line[index] <= '9'; ++index) {
                auto digit = static_cast<protocol::RequestId>(line[index] - '0');
                // An id beyond 64 bits is no request's; the whole line is read to say what it is.
                if (id > (std::numeric_limits<protocol::RequestId>::max() - digit) / 10)
                    fits = false;
                id = id * 10 + digit;
                digits = true;
            }
            if (digits && fits && index < line.size() && line[index] == ',')
                return { false, id };
        }
    }
    auto envelope = protocol::envelopeFromText(line);
    if (!envelope)
        return {};
    if (envelope->kind == protocol::Envelope::Kind::Event)
        return { true, std::nullopt };
    return { false, envelope->id };
}

bool isEventNamed(const std::string& line, std::string_view name)
{
    auto end = "\"name\":\"" + std::string(name) + "\",\"type\":\"event\"}";
    return line.ends_with(end);
}
// Timers due within this many seconds are waited for before a settle is answered.
constexpr double settleHorizon = 1.0;

} // namespace

SocketLink::SocketLink(int descriptor)
    : m_descriptor(descriptor) { }

SocketLink::~SocketLink()
{
    // Not through close(): a link may outlive the run loop at the process's exit. The watch
    // removes itself the next time it finds the link gone.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<std::shared_ptr<SocketLink>> SocketLink::connect(const std::string& socketPath, const std::optional<std::string>& launchToken)
{
    auto descriptor = base::connectUnixSocket(socketPath);
    if (!descriptor)
        return Error::make("no desktop: " + descriptor.error().message);
    std::shared_ptr<SocketLink> link(new SocketLink(*descriptor));
    protocol::HelloRequest hello;
    hello.launchToken = launchToken;
    auto answer = TRY(link->call(helloRequest, protocol::toText(protocol::Envelope::request(hello, helloRequest))));
    auto envelope = TRY(protocol::envelopeFromText(answer));
    if (envelope.kind != protocol::Envelope::Kind::Reply)
        return Error::make("the desktop refused this process: " + envelope.message);
    auto reply = TRY(protocol::decode<protocol::HelloReply>(envelope.body));
    link->m_processIdentifier = reply.processIdentifier;
    link->watch();
    // The desktop tells every process of each change to a preferences file.
    UserDefaults::setChangesAnnounced(true);
    return link;
}

void SocketLink::watch()
{
    std::weak_ptr<SocketLink> weak = weak_from_this();
    auto watch = std::make_shared<WatchId>(0);
    *watch = RunLoop::main().watchReadable(m_descriptor, [weak, watch] {
        auto link = weak.lock();
        if (!link) {
            RunLoop::main().unwatch(*watch);
            return;
        }
        if (!link->isOpen())
            return;
        if (!link->readSome()) {
            link->hangUp();
            return;
        }
        (void)link->takeLines(std::nullopt);
        link->scheduleDelivery();
    });
    m_watch = *watch;
}

Result<void> SocketLink::writeLine(const std::string& text)
{
    if (!isOpen())
        return Error::make("link closed");
    // The daemon takes no longer message: the caller hears so and goes on, and the link stays.
    if (text.size() > protocol::maximumEnvelopeSize)
        return Error::make("the message is " + std::to_string(text.size()) + " bytes, more than the desktop takes ("
            + std::to_string(protocol::maximumEnvelopeSize) + ")");
    if (auto sent = base::sendAll(m_descriptor, text + "\n"); !sent)
        return Error::make("the desktop went away: " + sent.error().message);
    return {};
}

bool SocketLink::readSome()
{
    char buffer[64 * 1024];
    while (true) {
        auto count = ::read(m_descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        m_incoming.append(buffer, static_cast<std::size_t>(count));
        return m_incoming.size() <= maximumIncomingLine || m_incoming.find('\n') != std::string::npos;
    }
}

std::optional<std::string> SocketLink::takeLines(std::optional<protocol::RequestId> awaited)
{
    std::optional<std::string> reply;
    std::size_t start = 0;
    while (!reply) {
        auto end = m_incoming.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = m_incoming.substr(start, end - start);
        start = end + 1;
        auto kind = classify(line);
        if (kind.event) {
            m_events.push_back(std::move(line));
            continue;
        }
        // An answer to nothing that was asked is dropped.
        if (kind.id && awaited && *kind.id == *awaited)
            reply = std::move(line);
    }
    m_incoming.erase(0, start);
    return reply;
}

Result<std::string> SocketLink::call(protocol::RequestId id, const std::string& request)
{
    TRY(writeLine(request));
    while (true) {
        if (auto reply = takeLines(id)) {
            // Events that came in the same read as the reply: nothing else would wake the
            // loop for them.
            (void)takeLines(std::nullopt);
            scheduleDelivery();
            return *reply;
        }
        if (!readSome()) {
            hangUp();
            return Error::make("the desktop went away");
        }
    }
}

// Its answer is read with whatever comes next and dropped, as an answer to nothing asked is.
Result<void> SocketLink::post(const std::string& request)
{
    return writeLine(request);
}

void SocketLink::setEventReceiver(std::function<void(const std::string&)> receiver)
{
    m_receiver = std::move(receiver);
}

void SocketLink::close()
{
    if (m_watch)
        RunLoop::main().unwatch(*m_watch);
    m_watch.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void SocketLink::hangUp()
{
    if (!isOpen())
        return;
    close();
    // Said where a person looking for why the application quit will look.
    std::fprintf(stderr, "the desktop closed its connection to this process: it quits\n");
    UserDefaults::setChangesAnnounced(false);
    // What was read before the end still arrives first.
    (void)takeLines(std::nullopt);
    m_events.push_back(protocol::toText(protocol::Envelope::event(protocol::TerminateRequestedEvent { true })));
    scheduleDelivery();
}

void SocketLink::scheduleDelivery()
{
    if (m_deliveryScheduled || m_events.empty())
        return;
    m_deliveryScheduled = true;
    std::weak_ptr<SocketLink> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto link = weak.lock())
            link->deliver();
    });
}

void SocketLink::deliver()
{
    m_deliveryScheduled = false;
    // Only what had arrived when this turn began: events read by calls that the handlers make
    // wait for the next turn, as the system's events always do.
    for (auto count = m_events.size(); count > 0 && !m_events.empty(); --count) {
        auto text = std::move(m_events.front());
        m_events.pop_front();
        if (isEventNamed(text, protocol::SettleEvent::name)) {
            auto envelope = protocol::envelopeFromText(text);
            auto settle = envelope ? protocol::decode<protocol::SettleEvent>(envelope->body) : base::Result<protocol::SettleEvent>(base::Error::make("malformed"));
            if (!settle)
                continue;
            // After whatever the events before it posted.
            std::weak_ptr<SocketLink> weak = weak_from_this();
            RunLoop::main().post([weak, round = settle->round] {
                if (auto link = weak.lock())
                    link->answerSettle(round);
            });
            continue;
        }
        if (isEventNamed(text, protocol::PreferencesChangedEvent::name)) {
            auto envelope = protocol::envelopeFromText(text);
            auto changed = envelope ? protocol::decode<protocol::PreferencesChangedEvent>(envelope->body) : base::Result<protocol::PreferencesChangedEvent>(base::Error::make("malformed"));
            if (changed)
                UserDefaults::domainDidChange(changed->domain);
            continue;
        }
        if (m_receiver) {
            auto receiver = m_receiver;
            receiver(text);
        }
    }
    scheduleDelivery();
}

void SocketLink::answerSettle(std::uint64_t round)
{
    // Only the latest round counts for the system; one timer waits for it, so that a second
    // round never takes the first one's timer for work of the process's own.
    m_settleRound = std::max(m_settleRound, round);
    if (m_settleTimer)
        return;
    finishSettle();
}

void SocketLink::finishSettle()
{
    // Work deferred by a moment (a bar that closes a tenth of a second after a touch) is part
    // of what the touch did: the answer waits for the timers due that soon, and only for them.
    auto& loop = RunLoop::main();
    if (auto deadline = loop.nextDeadline(); deadline && *deadline - loop.monotonicNow() <= settleHorizon) {
        std::weak_ptr<SocketLink> weak = weak_from_this();
        // Set after the timer it waits for, so at the same deadline that one fires first.
        m_settleTimer = loop.after(*deadline - loop.monotonicNow(), [weak] {
            if (auto link = weak.lock()) {
                link->m_settleTimer.reset();
                link->finishSettle();
            }
        });
        return;
    }
    (void)writeLine(protocol::toText(protocol::Envelope::event(protocol::SettledEvent { m_settleRound })));
}

std::optional<std::string> socketPathFromEnvironment()
{
    if (const char* socket = std::getenv(protocol::Environment::socket); socket && *socket)
        return std::string(socket);
    const char* root = std::getenv("VANTORY_ROOT");
    if (!root || !*root)
        return std::nullopt;
    auto path = std::filesystem::path(root) / protocol::socketFolder / protocol::socketName;
    std::error_code error;
    if (!std::filesystem::is_socket(path, error))
        return std::nullopt;
    return path.string();
}

std::shared_ptr<protocol::Link> socketLinkFromEnvironment()
{
    auto path = socketPathFromEnvironment();
    if (!path)
        return nullptr;
    std::optional<std::string> token;
    if (const char* given = std::getenv(protocol::Environment::launchToken); given && *given)
        token = std::string(given);
    ::unsetenv(protocol::Environment::launchToken);
    auto link = SocketLink::connect(*path, token);
    if (!link)
        return nullptr;
    return *link;
}

} // namespace platform
