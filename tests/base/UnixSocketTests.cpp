/*
 * Checks connecting to a Unix socket and sending over it, with real sockets in one process.
 * Listener provides a socket to connect to, while the sending tests use a connected pair and so
 * need no path.
 */
#include "base/UnixSocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket in a fresh folder, gone with the object.
class Listener {
public:
    // A failed bind or listen leaves the descriptor at -1, so a test has to ask isListening()
    // before it connects.
    Listener()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantory-socket-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_folder = pattern;
        m_path = m_folder + "/s";
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; as the address starts zeroed, the
        // path stays null-terminated.
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(m_descriptor, 4) != 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }
    ~Listener()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        std::error_code ignored;
        // The error code form does not throw, which a destructor must not do.
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool isListening() const { return m_descriptor >= 0; }
    const std::string& path() const { return m_path; }
    int accept() const { return ::accept(m_descriptor, nullptr, nullptr); }

private:
    std::string m_folder;
    std::string m_path;
    int m_descriptor { -1 };
};

TEST(UnixSocket, ConnectsToWhatListensThereClosedOnExec)
{
    Listener listener;
    ASSERT_TRUE(listener.isListening());
    auto connected = base::connectUnixSocket(listener.path());
    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_TRUE(::fcntl(*connected, F_GETFD) & FD_CLOEXEC);
    // The connection already waits in the listen queue, so connecting and accepting can follow
    // each other on one thread.
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(base::sendAll(*connected, "hello\n"));
    char buffer[16] {};
    // "hello\n" is 6 bytes. The buffer starts zeroed, so it can be read as a string afterwards.
    EXPECT_EQ(::read(peer, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer), "hello\n");
    ::close(peer);
    ::close(*connected);
}

TEST(UnixSocket, RefusalsSayWhatFailed)
{
    Listener listener;
    struct Case {
        std::string path;
        const char* says;
    };
    // The first path is 205 characters, more than a socket address can hold, and must be refused
    // by name before any connection is tried.
    const Case cases[] = {
        { "/tmp/" + std::string(200, 'x'), "the socket's path is too long: /tmp/xxx" },
        { listener.path() + ".absent", "cannot connect to " },
        { "", "cannot connect to " },
    };
    for (const auto& test : cases) {
        auto connected = base::connectUnixSocket(test.path);
        ASSERT_FALSE(connected) << test.path;
        // rfind from position 0 matches only at the start, so this tests for a prefix; the rest of
        // the message may vary.
        EXPECT_EQ(connected.error().message.rfind(test.says, 0), 0u) << connected.error().message;
    }
}

TEST(UnixSocket, SendsEverythingThoughThePeerReadsInPieces)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Far more than the socket holds at once, so sending takes several partial sends.
    std::string bytes(4 * 1024 * 1024, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>('a' + index % 23);
    std::string received;
    // Reads on its own thread, because the sender would otherwise wait forever once the socket's
    // buffer is full.
    std::thread reader([&] {
        char buffer[1000];
        while (true) {
            auto count = ::read(pair[1], buffer, sizeof buffer);
            // Zero means that the sending end was closed, which is how the loop ends.
            if (count <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(count));
        }
    });
    auto sent = base::sendAll(pair[0], bytes);
    ::close(pair[0]);
    // The sending end is closed before this, or the reader would never finish. After the join
    // `received` can be read without a lock.
    reader.join();
    ::close(pair[1]);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(received == bytes) << received.size() << " bytes arrived of " << bytes.size();
}

TEST(UnixSocket, APeerGoneIsAnErrorNotASignal)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    // A SIGPIPE would end the test program here.
    auto sent = base::sendAll(pair[0], "anyone?\n");
    ::close(pair[0]);
    ASSERT_FALSE(sent);
    EXPECT_FALSE(sent.error().message.empty());
}

} // namespace
