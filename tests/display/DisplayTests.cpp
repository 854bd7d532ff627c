// The display over real sockets: a client thread talks to a Display whose loop runs here.
#include <utility>

#include "desktop/display/Display.h"
#include "tests/common/Files.h"
#include "tests/common/TemporaryRoot.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs a Display on its own loop thread while the test body acts as a blocking client on the main
// thread. The two share `state` and `commands`, guarded by `mutex`. The display itself is touched
// from the loop thread once that runs, so the fixture posts its calls to `context`.
class DisplayFixture : public ::testing::Test {
protected:
    // The files come first, then the display, and the loop thread last. Starting the display and
    // reading its port before the thread exists means that neither needs a lock or a post.
    DisplayFixture()
    {
        std::filesystem::create_directories(assets);
        std::ofstream(assets / "index.html") << "<!doctype html><title>display</title>";
        std::ofstream(assets / "app.js") << "'use strict';";
        // Lies next to the assets directory, so "../secret.txt" seen from there names a file that
        // really exists. Without it, a 404 for such a path would prove nothing.
        std::ofstream(root / "secret.txt") << "not for the page";
        auto resources = root / "Applications/Editor.app/Contents/Resources";
        std::filesystem::create_directories(resources);
        std::ofstream(resources / "editor.png", std::ios::binary) << testsupport::readFixture("display", "flat-64x64.png");

        desktop::Display::Options options;
        options.assetsDir = assets.string();
        options.root = root.string();
        options.token = "t0ken";
        display = std::make_unique<desktop::Display>(
            context, options,
            [this] {
                // The copy to return is made before the lock is released, so the caller gets a
                // state that no later setState can change under it.
                std::lock_guard lock(mutex);
                return state;
            },
            [this](const nlohmann::json& command) -> nlohmann::json {
                std::lock_guard lock(mutex);
                // Recorded before the check below, so a command that fails still counts as having
                // reached the handler.
                commands.push_back(command);
                // Gives the tests a command that throws on request, to see how an exception is
                // reported to the client.
                if (command.value("verb", "") == "fail")
                    throw std::runtime_error("it failed");
                return { { "ok", true } };
            });
        display->start();
        port = display->port();
        loop = std::thread([this] {
            // Without the guard, run() would return as soon as the loop had nothing left to do.
            // With it, the loop ends only through the stop() in the destructor.
            auto guard = asio::make_work_guard(context);
            context.run();
        });
    }

    ~DisplayFixture() override
    {
        // The display is destroyed on the loop thread, so no handler of its own can be running at
        // that moment. Only then does the loop stop, and join() must follow, as destroying a
        // joinable std::thread ends the program.
        asio::post(context, [this] { display.reset(); context.stop(); });
        loop.join();
    }

    // Changes the state under the lock and posts the notice to the loop. It returns before the
    // display has reacted, so a test sees the effect by waiting for the next message. The caller
    // must not hold `mutex`.
    void setState(nlohmann::json value)
    {
        {
            std::lock_guard lock(mutex);
            state = std::move(value);
        }
        asio::post(context, [this] { display->stateChanged(); });
    }

    // The port is part of the value: a Host header with another port is refused.
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // Makes one request on a fresh connection with its own io_context, so requests do not affect
    // one another and the display's loop is not involved on the client's side. `hostHeader`
    // replaces the right Host value to play a foreign site.
    http::response<http::string_body> get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}, std::optional<std::string> hostHeader = {})
    {
        asio::io_context client;
        beast::tcp_stream stream(client);
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        http::request<http::string_body> request { http::verb::get, target, 11 };
        request.set(http::field::host, hostHeader.value_or(host()));
        // set() replaces a field of the same name, so a header cannot be sent twice this way.
        // Tests that need that write the bytes themselves through rawStatus().
        for (const auto& [name, value] : headers)
            request.set(name, value);
        http::write(stream, request);
        beast::flat_buffer buffer;
        // An icon may be a photograph, beyond the parser's default bound.
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        http::read(stream, buffer, parser);
        return parser.release();
    }

    // Sends raw bytes and returns the status line's code, or 0 when the server just closed.
    int rawStatus(const std::string& bytes)
    {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // The server may answer and stop reading before all is sent.
        boost::system::error_code ignored;
        asio::write(socket, asio::buffer(bytes), ignored);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        beast::error_code error;
        http::read(socket, buffer, response, error);
        return error ? 0 : response.result_int();
    }

    // Connects without sending a byte, so a test decides what the server gets to see and when.
    // `client` has to outlive the socket.
    std::unique_ptr<tcp::socket> connect(asio::io_context& client)
    {
        auto socket = std::make_unique<tcp::socket>(client);
        socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        return socket;
    }

    // Whether a request with the token is answered on the connection, kept alive.
    bool served(tcp::socket& socket)
    {
        // HTTP/1.1 keeps a connection open unless told otherwise, and no "Connection: close" is
        // sent here, so the same socket can be asked again later.
        auto request = "GET /session?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
        boost::system::error_code error;
        asio::write(socket, asio::buffer(request), error);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response, error);
        return !error && response.result_int() == 200;
    }

    // Whether the server hangs up on the connection within `patience`; what comes before the
    // end is read and dropped.
    static bool hungUpWithin(tcp::socket& socket, std::chrono::milliseconds patience)
    {
        // The deadline is fixed once. Data that keeps arriving shortens the time left instead of
        // starting it anew.
        auto deadline = std::chrono::steady_clock::now() + patience;
        std::array<char, 4096> bytes {};
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable { socket.native_handle(), POLLIN, 0 };
            // A negative timeout would make poll() wait forever, so time already past counts as 0.
            // With a patience of 0 the socket is still looked at once. A timeout returns false.
            if (::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
                return false;
            boost::system::error_code error;
            // A closed connection also counts as readable, and the read then fails with end of
            // file or a reset. Either means the server hung up, while plain data sends the loop
            // round again.
            socket.read_some(asio::buffer(bytes), error);
            if (error)
                return true;
        }
    }

    using Socket = websocket::stream<tcp::socket>;
    // Performs the WebSocket handshake with the token in the address and, if given, an Origin
    // header. A refused handshake throws, which the test of foreign origins relies on.
    std::unique_ptr<Socket> openSocket(asio::io_context& client, std::optional<std::string> origin)
    {
        auto socket = std::make_unique<Socket>(client);
        socket->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket->set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (origin)
                request.set(http::field::origin, *origin);
        }));
        socket->handshake(host(), "/socket?token=t0ken");
        return socket;
    }

    // Blocks until a whole message has arrived, so it is called only when one is due. Messages
    // come in order, so each one has to be taken before a later one can be seen.
    static nlohmann::json receive(Socket& socket)
    {
        beast::flat_buffer buffer;
        socket.read(buffer);
        return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
    }

    // Members are initialised in the order they are declared: `root` needs `temporary`, and
    // `assets` needs `root`. `context` stands before `display` because the display is built on it.
    testsupport::TemporaryRoot temporary { "vantory-display" };
    std::filesystem::path root = temporary.path();
    std::filesystem::path assets = root / "assets";
    asio::io_context context;
    std::mutex mutex;
    // The state a client sees on connecting. Tests count on sequence 1 here and send 2 as the
    // first change.
    nlohmann::json state { { "sequence", 1 } };
    std::vector<nlohmann::json> commands;
    std::unique_ptr<desktop::Display> display;
    unsigned short port { 0 };
    std::thread loop;
};

TEST_F(DisplayFixture, AddressCarriesThePortAndToken)
{
    EXPECT_EQ(display->address(), "http://127.0.0.1:" + std::to_string(port) + "/?token=t0ken");
}

TEST_F(DisplayFixture, PageFilesNeedNoTokenAndNoCookieIsSet)
{
    // The address with the token is among the targets, so the check for cookies also covers the
    // request that carries it.
    for (const char* target : { "/", "/?token=t0ken", "/index.html" }) {
        auto index = get(target);
        ASSERT_EQ(index.result_int(), 200) << target;
        EXPECT_EQ(index[http::field::content_type], "text/html; charset=utf-8");
        EXPECT_EQ(index.count(http::field::set_cookie), 0u) << target;
    }
    auto script = get("/app.js");
    EXPECT_EQ(script.result_int(), 200);
    EXPECT_EQ(script[http::field::content_type], "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body(), "'use strict';");
}

TEST_F(DisplayFixture, SessionCheckTellsATokenThatWorksFromOneThatDoesNot)
{
    auto session = get("/session?token=t0ken");
    ASSERT_EQ(session.result_int(), 200);
    // The parentheses keep the macro from taking commas inside the braces as separators between
    // its arguments.
    EXPECT_EQ(nlohmann::json::parse(session.body()), (nlohmann::json { { "root", root.string() } }));
    EXPECT_EQ(get("/session?token=other").result_int(), 403);
}

// The rows differ from a good request in one respect each. The last two are accepted, which shows
// that the refusals come from that difference and not from a display that refuses everything.
TEST_F(DisplayFixture, RefusesRequestsWithoutTheTokenOrFromElsewhere)
{
    struct Row {
        const char* name;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> host;
        int status;
    };
    // The state does not name this icon, so with the token the answer would be 404. Expecting 403
    // shows that the token is checked first.
    auto icon = "/icon?path=" + (root / "Applications/Editor.app/Contents/Resources/editor.png").string();
    auto other = "127.0.0.1:" + std::to_string(port + 1);
    // Carries the right token, yet in a cookie. It must not count, as only the address may bring
    // the token.
    auto cookie = "display-token-" + std::to_string(port) + "=t0ken";
    for (const Row& row : std::vector<Row> {
             { "session without token", "/session", {}, {}, 403 },
             { "session, wrong token", "/session?token=t0ke", {}, {}, 403 },
             { "session, token in a cookie", "/session", { { "Cookie", cookie } }, {}, 403 },
             { "icon without token", icon, {}, {}, 403 },
             { "socket without token", "/socket", {}, {}, 403 },
             { "foreign host", "/?token=t0ken", {}, std::string("attacker.example"), 403 },
             { "foreign host, page file", "/app.js", {}, std::string("attacker.example"), 403 },
             { "other port", "/?token=t0ken", {}, other, 403 },
             { "foreign origin", "/session?token=t0ken", { { "Origin", "http://attacker.example" } }, {}, 403 },
             { "null origin", "/?token=t0ken", { { "Origin", "null" } }, {}, 403 },
             { "own origin", "/session?token=t0ken", { { "Origin", "http://" + host() } }, {}, 200 },
             { "localhost", "/session?token=t0ken", {}, "localhost:" + std::to_string(port), 200 },
         })
        EXPECT_EQ(get(row.target, row.headers, row.host).result_int(), row.status) << row.name;
}

// A header given twice could be read differently by two readers, so both orders are tried, and
// even two equal Host lines are refused.
TEST_F(DisplayFixture, RefusesARepeatedHostOrOrigin)
{
    auto request = [&](const std::string& headers) {
        // Each entry in `headers` ends with its own line break, so an empty string leaves a
        // request without a Host. "Connection: close" has no further request expected on the
        // connection.
        return rawStatus("GET /session?token=t0ken HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
    };
    auto own = "Host: " + host() + "\r\n";
    auto foreign = std::string("Host: attacker.example\r\n");
    auto ownOrigin = "Origin: http://" + host() + "\r\n";
    auto foreignOrigin = std::string("Origin: http://attacker.example\r\n");
    struct Row {
        const char* name;
        std::string headers;
        int status;
    };
    for (const Row& row : std::vector<Row> {
             { "one host", own, 200 },
             { "ours, then a foreign one", own + foreign, 403 },
             { "a foreign one, then ours", foreign + own, 403 },
             { "ours twice", own + own, 403 },
             { "no host", "", 403 },
             { "our origin, then a foreign one", own + ownOrigin + foreignOrigin, 403 },
             { "a foreign origin, then ours", own + foreignOrigin + ownOrigin, 403 },
         })
        EXPECT_EQ(request(row.headers), row.status) << row.name;
}

TEST_F(DisplayFixture, ServesNothingOutsideTheAssets)
{
    auto request = [&](const std::string& target) {
        return rawStatus("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
    };
    // A page file asked for in the same way is served, so the refusals below come from the paths
    // and not from the shape of the request.
    EXPECT_EQ(request("/app.js?token=t0ken"), 200);
    // %2e stands for a dot and %2f for a slash, so three of these targets name the same climb out
    // of the assets, spelled differently. The icon path must be refused because the state does not
    // name it.
    for (const char* target : { "/../secret.txt?token=t0ken", "/%2e%2e/secret.txt?token=t0ken", "/..%2fsecret.txt?token=t0ken", "//secret.txt?token=t0ken",
             "/icon?path=%2Fetc%2Fpasswd&token=t0ken" })
        EXPECT_EQ(request(target), 404) << target;
    // "zz" is not a pair of hexadecimal digits, so the target cannot be decoded. That is a bad
    // request, not a file that was not found.
    EXPECT_EQ(request("/%zz?token=t0ken"), 400);
    EXPECT_EQ(rawStatus("POST /?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n\r\n"), 405);
}

// Both requests are right but for their size: 9000 bytes of filler in the head give 431, and a
// body of 100,000 bytes gives 413. The exact limits are not fixed here, only that they lie below
// these sizes.
TEST_F(DisplayFixture, BoundsHeadersAndBodies)
{
    std::string longHeader = "GET /?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
    EXPECT_EQ(rawStatus(longHeader), 431);
    std::string bigBody = "GET /?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b');
    EXPECT_EQ(rawStatus(bigBody), 413);
}

TEST_F(DisplayFixture, ServesIconsThatTheStateNames)
{
    auto icon = (root / "Applications/Editor.app/Contents/Resources/editor.png").string();
    auto target = "/icon?token=t0ken&path=" + icon;
    // The file exists and the token is right, but no application in the state has this icon yet.
    // The same request succeeds after the state changes.
    EXPECT_EQ(get(target).result_int(), 404);
    setState({ { "sequence", 2 }, { "applications", { { { "icon", icon } } } } });
    auto response = get(target);
    ASSERT_EQ(response.result_int(), 200);
    EXPECT_EQ(response[http::field::content_type], "image/png");
    EXPECT_EQ(response.body(), testsupport::readFixture("display", "flat-64x64.png"));
}

// A PNG of noise, stored without compression: every pixel takes its four bytes.
std::string uncompressedPng(std::uint32_t width, std::uint32_t height)
{
    // PNG stores its integers with the highest byte first: 1600, or 0x640, becomes the bytes 00 00
    // 06 40.
    auto bigEndian = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    // The length in front counts the data alone, while the checksum covers the type and the data
    // together.
    auto chunk = [&](const std::string& type, const std::string& data) {
        auto typed = type + data;
        auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc);
    };
    std::string rows;
    // A fixed start value gives the same picture on every run.
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Every row of a PNG begins with a byte for its filter. Zero means none, so the pixels
        // follow unchanged.
        rows.push_back('\0');
        for (std::uint32_t x = 0; x < width * 4; ++x) {
            // Unsigned arithmetic wraps around, which this generator relies on. The highest byte
            // is taken because the low bits of such a sequence repeat after few steps.
            state = state * 1664525u + 1013904223u;
            rows.push_back(static_cast<char>(state >> 24));
        }
    }
    std::string compressed(::compressBound(static_cast<uLong>(rows.size())), '\0');
    // compress2 reads the buffer's capacity from `length` and writes back the size actually used,
    // so the string is cut to that afterwards. Level 0 stores the rows without shrinking them.
    auto length = static_cast<uLongf>(compressed.size());
    ::compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 0);
    compressed.resize(length);
    // The lengths are given explicitly because the header's tail holds zero bytes, at which a
    // plain C string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5))
        + chunk("IDAT", compressed) + chunk("IEND", "");
}

// A photograph named as an icon (a user's "IconPath") is served whole, however many mebibytes.
TEST_F(DisplayFixture, ServesAnIconOfAPhotographsSize)
{
    // 1600 * 4 bytes and one filter byte make 6401 bytes a row, and 1400 rows make 8,961,400, just
    // over the 8,388,608 checked next.
    auto photo = uncompressedPng(1600, 1400);
    ASSERT_GT(photo.size(), std::size_t { 8 } << 20);
    auto icon = (root / "Users/user/Pictures/photo.png").string();
    std::filesystem::create_directories(root / "Users/user/Pictures");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the display is asked for it.
    std::ofstream(icon, std::ios::binary) << photo;
    setState({ { "sequence", 2 }, { "applications", { { { "icon", icon } } } } });

    auto response = get("/icon?token=t0ken&path=" + icon);

    ASSERT_EQ(response.result_int(), 200);
    EXPECT_EQ(response[http::field::content_type], "image/png");
    EXPECT_EQ(response.body().size(), photo.size());
    // EXPECT_EQ would print both bodies on a mismatch, which is megabytes of noise.
    EXPECT_TRUE(response.body() == photo);
}

TEST_F(DisplayFixture, SocketGetsTheStateThenEveryChangeAndAnswersCommands)
{
    asio::io_context client;
    auto socket = openSocket(client, "http://" + host());
    // The state comes without being asked for, as the first message on every new socket.
    EXPECT_EQ(receive(*socket), (nlohmann::json { { "type", "state" }, { "state", { { "sequence", 1 } } } }));

    socket->write(asio::buffer(std::string(R"({"id":7,"command":{"verb":"launch","app":"com.example.demo.editor"}})")));
    EXPECT_EQ(receive(*socket), (nlohmann::json { { "type", "reply" }, { "id", 7 }, { "result", { { "ok", true } } } }));
    {
        // The block ends the lock before setState() below, which takes the same mutex. Holding on
        // to it would block this thread for good.
        std::lock_guard lock(mutex);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0], (nlohmann::json { { "verb", "launch" }, { "app", "com.example.demo.editor" } }));
    }

    setState({ { "sequence", 2 } });
    EXPECT_EQ(receive(*socket)["state"]["sequence"], 2);

    // This id is a string where the one before was a number. Both come back as they were sent, and
    // the text of the exception becomes the error.
    socket->write(asio::buffer(std::string(R"({"id":"x","command":{"verb":"fail"}})")));
    EXPECT_EQ(receive(*socket), (nlohmann::json { { "type", "reply" }, { "id", "x" }, { "error", "it failed" } }));
    // Neither this message nor the next reaches the handler, and the socket stays usable after
    // both.
    socket->write(asio::buffer(std::string("not json")));
    EXPECT_EQ(receive(*socket)["error"], "a message is a JSON object");
    socket->write(asio::buffer(std::string(R"({"id":3})")));
    EXPECT_EQ(receive(*socket)["error"], "the message has no command object");
    // A ping is answered by the display itself and reaches no handler.
    socket->write(asio::buffer(std::string(R"({"id":4,"ping":true})")));
    EXPECT_EQ(receive(*socket), (nlohmann::json { { "type", "pong" }, { "id", 4 } }));
    std::lock_guard lock(mutex);
    // The two are the launch and the command that failed.
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(DisplayFixture, ChangesThatComeTogetherAreSentOnce)
{
    asio::io_context client;
    auto socket = openSocket(client, "http://" + host());
    receive(*socket);
    std::promise<void> posted;
    // All four changes happen inside one handler on the loop's only thread, so nothing can be sent
    // between them. By the time the display can write, the state is at 5, and 2 to 4 are not sent.
    asio::post(context, [&] {
        for (int sequence = 2; sequence <= 5; ++sequence) {
            {
                // The lock ends before stateChanged() is called, because the handler that hands
                // out the state takes the same mutex.
                std::lock_guard lock(mutex);
                state = { { "sequence", sequence } };
            }
            display->stateChanged();
        }
        posted.set_value();
    });
    // The handler refers to `posted`, a local variable, so the test must not go on before the
    // handler has used it.
    posted.get_future().wait();
    EXPECT_EQ(receive(*socket)["state"]["sequence"], 5);
    // Nothing else is on the way: the next message is the reply to this command.
    socket->write(asio::buffer(std::string(R"({"id":1,"command":{"verb":"status"}})")));
    EXPECT_EQ(receive(*socket)["type"], "reply");
}

TEST_F(DisplayFixture, SocketNeedsOurOriginAndDropsOversizedMessages)
{
    asio::io_context client;
    // A missing Origin is refused like a foreign one, even though the token in the address is
    // right.
    for (const std::optional<std::string>& origin : { std::optional<std::string>(), std::optional<std::string>("http://attacker.example") }) {
        try {
            openSocket(client, origin);
            ADD_FAILURE() << "handshake accepted from " << origin.value_or("no origin");
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), websocket::error::upgrade_declined);
        }
    }

    auto socket = openSocket(client, "http://" + host());
    receive(*socket);
    // The verb alone is maxCommandSize characters long, so the JSON around it takes the message
    // over the limit.
    std::string huge = R"({"id":1,"command":{"verb":")" + std::string(desktop::Display::maxCommandSize, 'x') + R"("}})";
    beast::error_code error;
    // The server may close while the message is still being sent, so this write may or may not
    // fail. Only the read below has to.
    socket->write(asio::buffer(huge), error);
    beast::flat_buffer buffer;
    socket->read(buffer, error);
    EXPECT_TRUE(error) << "the connection goes";
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(commands.empty());
    }
    // The display goes on for everyone else.
    auto again = openSocket(client, "http://" + host());
    EXPECT_EQ(receive(*again)["type"], "state");
}

// Each connection shows the token before the next one opens, so none of them may be closed to make
// room, and it is the newcomer that is turned away.
TEST_F(DisplayFixture, TurnsAwayConnectionsBeyondTheLimit)
{
    asio::io_context client;
    std::vector<std::unique_ptr<tcp::socket>> held;
    auto index = "GET /session?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    auto served = [&](tcp::socket& socket) {
        boost::system::error_code error;
        asio::write(socket, asio::buffer(index), error);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response, error);
        return !error && response.result_int() == 200;
    };
    for (std::size_t count = 0; count < desktop::Display::maxConnections; ++count) {
        // Keeping the sockets in the vector holds the connections open. One that closed would free
        // its place.
        held.push_back(std::make_unique<tcp::socket>(client));
        held.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ASSERT_TRUE(served(*held.back())) << count;
    }
    tcp::socket extra(client);
    extra.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    EXPECT_FALSE(served(extra));
}

// Clients that connect and never show the token cannot keep the page out: when every connection
// is taken, the oldest of theirs makes room for the newcomer. The page's socket stays.
TEST_F(DisplayFixture, AFullServerClosesTheOldestConnectionThatNeverShowedTheToken)
{
    // `answered` says whether the server replies to what was sent. If it does, the reply has to be
    // read so that the connection is idle when the newcomer arrives.
    struct Row {
        const char* name;
        std::string sent;
        bool answered;
    };
    for (const Row& row : std::vector<Row> {
             { "silent", "", false },
             { "half a request head", "GET /session?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\n", false },
             { "a page file without the token, kept alive", "GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", true },
         }) {
        asio::io_context client;
        auto page = openSocket(client, "http://" + host());
        receive(*page);
        std::vector<std::unique_ptr<tcp::socket>> holders;
        // The page's socket takes one place, so the holders fill one fewer than the limit.
        while (holders.size() + 1 < desktop::Display::maxConnections) {
            holders.push_back(connect(client));
            // For the silent row the text is empty and nothing is sent.
            asio::write(*holders.back(), asio::buffer(row.sent));
            if (row.answered) {
                beast::flat_buffer buffer;
                http::response<http::string_body> response;
                http::read(*holders.back(), buffer, response);
                ASSERT_EQ(response.result_int(), 200) << row.name;
            }
        }

        auto newcomer = connect(client);
        EXPECT_TRUE(served(*newcomer)) << row.name;
        // Looks once without waiting. The newcomer has been served by now, so room has been made,
        // and the second oldest must still be connected.
        EXPECT_FALSE(hungUpWithin(*holders[1], std::chrono::milliseconds(0))) << row.name << ": only the oldest goes";
        EXPECT_TRUE(hungUpWithin(*holders[0], std::chrono::seconds(2))) << row.name;
        setState({ { "sequence", 2 } });
        EXPECT_EQ(receive(*page)["state"]["sequence"], 2) << row.name;
        // Puts the first state back, so that sequence 2 is a real change for the next row too, and
        // takes the message it causes.
        setState({ { "sequence", 1 } });
        receive(*page);
    }
}

// A new connection has a few seconds, not the half minute of a kept-alive one, to send its
// first request's head.
TEST_F(DisplayFixture, AConnectionWhoseFirstRequestHeadDoesNotComeIsClosed)
{
    asio::io_context client;
    // Served once before the others connect, so it is idle for longer than they are and would go
    // first if all had the same time limit.
    auto kept = connect(client);
    ASSERT_TRUE(served(*kept));
    auto silent = connect(client);
    auto half = connect(client);
    // The empty line that ends the head is missing, so the request stays unfinished although its
    // token is already there.
    asio::write(*half, asio::buffer("GET /session?token=t0ken HTTP/1.1\r\nHost: " + host() + "\r\n"));

    // The patience of 20 seconds is below the half minute of a kept-alive connection, so a close
    // within it cannot come from that longer limit.
    EXPECT_TRUE(hungUpWithin(*silent, std::chrono::seconds(20)));
    EXPECT_TRUE(hungUpWithin(*half, std::chrono::seconds(20)));
    EXPECT_TRUE(served(*kept)) << "the kept-alive connection waits longer";
}

TEST(Display, RefusesToListenBeyondLoopback)
{
    boost::asio::io_context context;
    desktop::Display::Options options;
    options.host = "0.0.0.0";
    desktop::Display display(context, options, {}, {});
    EXPECT_THROW(display.start(), std::invalid_argument);
}

} // namespace
