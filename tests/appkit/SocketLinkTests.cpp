/*
 * Connects a SocketLink to a scripted daemon over a real Unix socket and checks how replies,
 * events, settle rounds and the end of the connection are handled. Both sides exchange envelopes
 * as lines of text. The daemon's thread accepts one client, answers its hello with process id 4242
 * and plays the test's script, while the test's own thread makes calls and turns the RunLoop.
 * Replies come back from call() itself and events through the receiver on a loop turn. A test
 * calls daemon.run() before connect(), which needs the hello answered.
 */
#include "platform/appkit/SocketLink.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/Envelope.h"
#include "tests/common/Files.h"
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A daemon stand-in on a real socket: it answers the hello, then plays a script of its own
// against the one client, on a thread of its own.
class ScriptedDaemon {
public:
    using Script = std::function<void(ScriptedDaemon&)>;

    // The socket is already listening when the constructor returns, so a client that connects
    // before run() has reached accept() waits in the backlog.
    explicit ScriptedDaemon(const std::string& path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // A longer path is cut. The zeroed structure and the - 1 keep the text terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 1) != 0)
            throw std::runtime_error("cannot listen");
    }
    // Waits for the script before closing the descriptors it uses, so a script has to come to its
    // end or the test hangs here. The thread is not joinable if run() was never called.
    ~ScriptedDaemon()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listener);
    }

    // The script may run until the destructor joins it, which is after the locals of the test body
    // are gone. Whatever it captures by reference must therefore be used for the last time before
    // the body ends.
    void run(Script script)
    {
        m_thread = std::thread([this, script = std::move(script)] {
            m_client = ::accept(m_listener, nullptr, nullptr);
            // The client's first line is taken as the hello. An exception on this thread, such as
            // value() on a line that is no envelope, would end the whole test program.
            auto hello = protocol::envelopeFromText(readLine()).value();
            writeLine(protocol::toText(protocol::Envelope::reply(hello, protocol::encode(protocol::HelloReply { 4242 }))));
            script(*this);
        });
    }

    // Returns one line without its newline. A read may bring part of a line or several lines, so
    // the rest waits in the buffer: after "a\nb" has arrived, the call gives "a" and keeps "b".
    // When the stream ends or fails before a full line is there, the result is empty.
    std::string readLine()
    {
        while (m_buffer.find('\n') == std::string::npos) {
            char chunk[4096];
            auto count = ::read(m_client, chunk, sizeof chunk);
            if (count <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
        auto end = m_buffer.find('\n');
        auto line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }
    void writeLine(const std::string& text)
    {
        auto line = text + "\n";
        [[maybe_unused]] auto written = ::write(m_client, line.data(), line.size());
    }
    int client() const { return m_client; }
    // Shuts the connection down without closing the descriptor, which stays valid until the
    // destructor. Lines written earlier can still be read by the client before it sees the end of
    // the stream.
    void hangUp()
    {
        ::shutdown(m_client, SHUT_RDWR);
    }

private:
    int m_listener { -1 };
    int m_client { -1 };
    // Bytes received beyond the last line handed out.
    std::string m_buffer;
    std::thread m_thread;
};

// Stops a loop that fails to return by itself, so a fault fails the test instead of hanging.
class Watchdog {
public:
    explicit Watchdog(platform::RunLoop& loop)
        : m_thread([this, &loop] {
            std::unique_lock lock(m_mutex);
            // The predicate also covers a finish() that comes before this wait begins, and wakeups
            // without cause. Only ten full seconds without finish() count as expired.
            if (!m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_finished; })) {
                m_expired = true;
                loop.stop();
            }
        })
    {
    }
    ~Watchdog() { finish(); }
    // Ends the wait and tells whether the time had run out. A second call, as from the destructor
    // after a test has called it, finds the thread already joined and just repeats the result.
    bool finish()
    {
        {
            // The lock is released before the join, because the waiting thread must take the mutex
            // again to leave its wait.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_expired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished { false };
    std::atomic<bool> m_expired { false };
    // Declared last, so that the mutex, the condition and the flags exist before the thread that
    // uses them starts.
    std::thread m_thread;
};

std::string event(const std::string& name, nlohmann::json body = nlohmann::json::object())
{
    return protocol::toText(protocol::Envelope::event(name, std::move(body)));
}

class SocketLinkTest : public ::testing::Test {
protected:
    // Set before a test connects, so that the link's events arrive on the loop the tests turn by
    // hand.
    void SetUp() override { platform::RunLoop::setMain(loop); }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // Throws on failure because a fatal gtest assertion cannot be used in a function that returns
    // a value. The receiver set here notes event names only; tests that need the body, or must
    // stop the loop, put their own in its place.
    std::shared_ptr<platform::SocketLink> connect()
    {
        auto link = platform::SocketLink::connect(socketPath, std::nullopt);
        if (!link)
            throw std::runtime_error(link.error().message);
        auto connected = *link;
        connected->setEventReceiver([this](const std::string& text) { received.push_back(protocol::envelopeFromText(text)->name); });
        return connected;
    }

    testsupport::TemporaryRoot root { "socket-link" };
    std::string socketPath = (root / "d.sock").string();
    // Members are built in the order written: the path needs the root, and the daemon binds the
    // path at once.
    ScriptedDaemon daemon { socketPath };
    std::shared_ptr<platform::RunLoop> loop = std::make_shared<platform::RunLoop>();
    std::vector<std::string> received;
};

} // namespace

TEST_F(SocketLinkTest, EventsReadWhileACallWaitsArriveInOrderOnALaterTurn)
{
    daemon.run([](ScriptedDaemon& server) {
        auto request = protocol::envelopeFromText(server.readLine()).value();
        server.writeLine(event("test.first"));
        server.writeLine(event("test.second"));
        // The reply is written last, so call() has to read past both events to find it.
        server.writeLine(protocol::toText(protocol::Envelope::reply(request, { { "answer", 42 } })));
    });
    auto link = connect();
    EXPECT_EQ(link->processIdentifier(), 4242);

    auto reply = link->call(7, protocol::toText(protocol::Envelope::request("test.ask", 7, nlohmann::json::object())));

    ASSERT_TRUE(reply);
    EXPECT_EQ(protocol::envelopeFromText(*reply)->body["answer"], 42);
    EXPECT_TRUE(received.empty()) << "an event arrived inside the call";
    // Only this turn of the loop hands over the events that were read during the call.
    loop->runUntilIdle();
    EXPECT_EQ(received, (std::vector<std::string> { "test.first", "test.second" }));
}

TEST_F(SocketLinkTest, TheDaemonGoingEndsTheProcessWithATerminateThatIsNoQuestion)
{
    daemon.run([](ScriptedDaemon& server) {
        server.writeLine(event("test.last"));
        server.hangUp();
    });
    auto link = connect();
    std::vector<bool> immediate;
    link->setEventReceiver([&](const std::string& text) {
        auto envelope = protocol::envelopeFromText(text).value();
        received.push_back(envelope.name);
        if (envelope.name == "process.terminateRequested") {
            // A missing flag reads as false, so the check below passes only if the event really
            // carries it.
            immediate.push_back(envelope.body.value("immediate", false));
            loop->stop();
        }
    });
    // Nothing but the socket wakes the loop.
    loop->run();

    // The script sent only test.last. The link itself produces the terminate request when the
    // stream ends, after delivering what was read before.
    EXPECT_EQ(received, (std::vector<std::string> { "test.last", "process.terminateRequested" }));
    EXPECT_EQ(immediate, (std::vector<bool> { true }));
    EXPECT_FALSE(link->isOpen());
    // On a closed link a call fails; it does not wait for a reply that cannot come.
    EXPECT_FALSE(link->call(8, protocol::toText(protocol::Envelope::request("test.ask", 8, nlohmann::json::object()))));
}

TEST_F(SocketLinkTest, SettleIsAnsweredOnlyAfterWhatTheEventsBeforeItPosted)
{
    // Atomic because one thread writes and another reads: the loop's thread sets the first, the
    // daemon's thread the second.
    std::atomic<bool> postedWorkRan { false };
    std::atomic<bool> settledAfterWork { false };
    daemon.run([&](ScriptedDaemon& server) {
        server.writeLine(event("test.work"));
        server.writeLine(protocol::toText(protocol::Envelope::event(protocol::SettleEvent { 3 })));
        auto answer = protocol::envelopeFromText(server.readLine()).value();
        // Evaluated when the answer arrives. The posted work has to have run by then, so an answer
        // sent straight after test.work was handled, but before its posted task, would leave this
        // false.
        settledAfterWork = answer.name == protocol::SettledEvent::name && answer.body["round"] == 3 && postedWorkRan;
        server.hangUp();
    });
    auto link = connect();
    link->setEventReceiver([&](const std::string& text) {
        auto envelope = protocol::envelopeFromText(text).value();
        if (envelope.name == "test.work")
            loop->post([&] { postedWorkRan = true; });
        if (envelope.name == "process.terminateRequested")
            loop->stop();
    });

    // Returns once the script has hung up, since the receiver stops the loop on the terminate
    // request that follows.
    loop->run();

    EXPECT_TRUE(settledAfterWork);
}

// Two rounds pending at once (the daemon asked again while the process was busy) share one
// wait for the process's own timer and are answered with the latest round; the process goes
// on reading its socket.
TEST_F(SocketLinkTest, TwoPendingSettleRoundsAreAnsweredOnceWithTheLatest)
{
    std::atomic<bool> timerRan { false };
    std::atomic<bool> answeredAfterTimer { false };
    std::atomic<std::int64_t> answeredRound { 0 };
    // A plain bool is enough, as only the receiver and the test body touch it, both on the loop's
    // thread.
    bool sawLater = false;
    daemon.run([&](ScriptedDaemon& server) {
        server.writeLine(event("test.work"));
        server.writeLine(protocol::toText(protocol::Envelope::event(protocol::SettleEvent { 3 })));
        server.writeLine(protocol::toText(protocol::Envelope::event(protocol::SettleEvent { 4 })));
        // Tested and not unwrapped with value(): without a usable answer the round stays 0, and
        // the script still goes on to hang up.
        auto answer = protocol::envelopeFromText(server.readLine());
        if (answer && answer->name == protocol::SettledEvent::name) {
            answeredRound = answer->body.value("round", std::int64_t { 0 });
            answeredAfterTimer = timerRan.load();
        }
        // Sent after the answer, so it is seen only if the link still reads its socket by then.
        server.writeLine(event("test.later"));
        server.hangUp();
    });
    auto link = connect();
    link->setEventReceiver([&](const std::string& text) {
        auto envelope = protocol::envelopeFromText(text).value();
        // Starts a 50 ms timer before the settle rounds are handled. An answer that did not wait
        // for it would reach the daemon while timerRan is still false.
        if (envelope.name == "test.work")
            loop->after(0.05, [&] { timerRan = true; });
        if (envelope.name == "test.later")
            sawLater = true;
        if (envelope.name == "process.terminateRequested")
            loop->stop();
    });
    Watchdog watchdog(*loop);

    loop->run();

    EXPECT_FALSE(watchdog.finish()) << "the loop stopped reading its socket";
    EXPECT_EQ(answeredRound, 4);
    EXPECT_TRUE(answeredAfterTimer) << "the answer waits for the process's own timer";
    EXPECT_TRUE(sawLater);
}

// Replies are told from events by how the daemon lays an envelope out; whatever is laid out
// otherwise (members in another order, ids inside the body) still finds its place.
TEST_F(SocketLinkTest, RepliesAndEventsAreToldApartHoweverTheirMembersAreOrdered)
{
    daemon.run([](ScriptedDaemon& server) {
        (void)server.readLine();
        // An event whose body carries the id of the waiting call; taking that for the envelope's
        // id would end the call with the wrong message.
        server.writeLine(R"({"type":"event","name":"test.unordered","body":{"id":7}})");
        // A reply to request 6, which was never made, with 7 twice in its body and the type at the
        // end. It must be dropped.
        server.writeLine(R"({"body":{"id":7,"items":[{"id":7}]},"id":6,"name":"test.ask","type":"reply"})");
        // The real answer, this time with the misleading 6 inside the body.
        server.writeLine(R"({"type":"reply","name":"test.ask","id":7,"body":{"items":[{"id":6}]}})");
    });
    auto link = connect();

    auto reply = link->call(7, protocol::toText(protocol::Envelope::request("test.ask", 7, nlohmann::json::object())));

    ASSERT_TRUE(reply);
    auto envelope = protocol::envelopeFromText(*reply).value();
    EXPECT_EQ(envelope.id, 7u);
    EXPECT_EQ(envelope.body["items"][0]["id"], 6);
    loop->runUntilIdle();
    // The reply to 6 does not turn up here either: it is not passed on as an event.
    EXPECT_EQ(received, (std::vector<std::string> { "test.unordered" }));
}

// A posted request goes out at once and in order; its answer, coming later, is dropped without
// being taken for the answer to the call after it or for an event.
TEST_F(SocketLinkTest, APostedRequestIsSentInOrderAndItsAnswerDropped)
{
    daemon.run([](ScriptedDaemon& server) {
        // Both requests are read before either is answered, so the reply to the posted one is the
        // first that the later call comes across.
        auto posted = protocol::envelopeFromText(server.readLine()).value();
        auto asked = protocol::envelopeFromText(server.readLine()).value();
        server.writeLine(protocol::toText(protocol::Envelope::reply(posted, { { "answer", 1 } })));
        // "heard" returns the names in order of arrival, which shows that the post was written
        // before the call.
        server.writeLine(protocol::toText(protocol::Envelope::reply(asked, { { "answer", 2 }, { "heard", { posted.name, asked.name } } })));
    });
    auto link = connect();

    // Does not wait for an answer. The daemon replies only after the second request, so waiting
    // here would never end.
    ASSERT_TRUE(link->post(protocol::toText(protocol::Envelope::request("test.tell", 5, nlohmann::json::object()))));
    auto reply = link->call(6, protocol::toText(protocol::Envelope::request("test.ask", 6, nlohmann::json::object())));

    ASSERT_TRUE(reply);
    auto body = protocol::envelopeFromText(*reply)->body;
    EXPECT_EQ(body["answer"], 2);
    EXPECT_EQ(body["heard"], nlohmann::json({ "test.tell", "test.ask" }));
    loop->runUntilIdle();
    EXPECT_TRUE(received.empty());
}

// A reply whose id is beyond 64 bits answers no request: it is not taken for the call whose id
// the number wraps to (2^64 + 5 is not 5), and the call gets its own reply after it.
TEST_F(SocketLinkTest, AReplyWithAnIdBeyondSixtyFourBitsAnswersNoCall)
{
    auto script = testsupport::readFixture("appkit", "reply-id-beyond-64-bits.txt");
    ASSERT_FALSE(script.empty());
    // The daemon's thread keeps its own copy: it may still be in its write when the call returns.
    daemon.run([script](ScriptedDaemon& server) {
        (void)server.readLine();
        // Sent as it stands and not through writeLine(), so the fixture has to bring its own line
        // ends.
        [[maybe_unused]] auto written = ::write(server.client(), script.data(), script.size());
    });
    auto link = connect();

    auto reply = link->call(5, protocol::toText(protocol::Envelope::request("test.ask", 5, nlohmann::json::object())));

    ASSERT_TRUE(reply);
    auto envelope = protocol::envelopeFromText(*reply);
    ASSERT_TRUE(envelope) << *reply;
    EXPECT_EQ(envelope->id, 5u);
    EXPECT_EQ(envelope->body["answer"], 2);
}

// A message longer than the daemon takes is refused before it is written: the caller gets the
// error, and the link (and the process) go on with the next call.
TEST_F(SocketLinkTest, AMessageOverTheBoundIsRefusedAndTheLinkGoesOn)
{
    // Reads a single request. Had any part of a refused message been written, this line would not
    // be the small one, and "heard" would show it.
    daemon.run([](ScriptedDaemon& server) {
        auto request = protocol::envelopeFromText(server.readLine()).value();
        server.writeLine(protocol::toText(protocol::Envelope::reply(request, { { "heard", request.name } })));
    });
    auto link = connect();

    // The title alone is one byte over 1048576, so the envelope is too long whatever its other
    // members add.
    nlohmann::json large { { "title", std::string(1024 * 1024 + 1, 'x') } };
    auto refused = link->call(9, protocol::toText(protocol::Envelope::request("test.large", 9, large)));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("more than the desktop takes (1048576)"), std::string::npos) << refused.error().message;
    // post() keeps to the same bound as call().
    EXPECT_FALSE(link->post(protocol::toText(protocol::Envelope::request("test.large", 10, large))));
    EXPECT_TRUE(link->isOpen());

    auto reply = link->call(11, protocol::toText(protocol::Envelope::request("test.small", 11, nlohmann::json::object())));
    ASSERT_TRUE(reply);
    EXPECT_EQ(protocol::envelopeFromText(*reply)->body["heard"], "test.small");
    // A terminate request caused by the refusals would be delivered in this turn.
    loop->runUntilIdle();
    EXPECT_TRUE(received.empty()) << "the process heard it should quit";
}
