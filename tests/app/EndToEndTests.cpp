// Vantory and Lampwick as real programs against the desktop daemon, driven through the
// desktop's command line. Skipped outside CTest, which says where the build is.
#include "tests/common/TemporaryRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

class EndToEnd : public ::testing::Test {
protected:
    // Both the skip and a failed start leave this function early, and TearDown still runs after
    // either. m_started is therefore set last, and only a desktop that did start is stopped.
    void SetUp() override
    {
        const char* binary = std::getenv("VANTORY_BINARY_DIR");
        if (!binary)
            GTEST_SKIP() << "VANTORY_BINARY_DIR is set by CTest";
        m_sim = std::string(binary) + "/bin/desktop-sim";
        ASSERT_TRUE(run("start --no-display")) << "the desktop did not start";
        m_started = true;
    }

    void TearDown() override
    {
        if (m_started)
            (void)run("stop");
    }

    // The command's standard output, or none when it failed.
    std::optional<std::string> run(const std::string& arguments)
    {
        // The two paths are quoted for the shell and must hold no single quote. The arguments are
        // left unquoted so that the shell splits them into words.
        std::string command = "'" + m_sim + "' --root '" + m_root.string() + "' " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return std::nullopt;
        std::string output;
        std::array<char, 4096> buffer {};
        // Reads until the command closes its output; closing the pipe earlier could cut the
        // command off while it still writes.
        while (auto read = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), read);
        // The exit status is known only now. A command that fails gives none even if it printed
        // something.
        if (::pclose(pipe) != 0)
            return std::nullopt;
        return output;
    }

    // Waits for the desktop to settle first, so that the answer is not taken halfway through a
    // launch or a quit. A failed command gives an empty object, and text that does not parse gives
    // a discarded value instead of an exception.
    nlohmann::json state()
    {
        (void)run("wait-settled");
        auto text = run("state");
        if (!text)
            return nlohmann::json::object();
        return nlohmann::json::parse(*text, nullptr, false);
    }

    // None means that no entry has the identifier. An entry without a pid gives 0, which still
    // counts as found.
    static std::optional<long> pidOf(const nlohmann::json& state, const std::string& identifier)
    {
        for (const auto& application : state.value("applications", nlohmann::json::array())) {
            if (application.value("bundleIdentifier", "") == identifier)
                return application.value("pid", 0L);
        }
        return std::nullopt;
    }

    // Outlives TearDown, so the root is still there when the desktop is told to stop.
    testsupport::TemporaryFolder m_root { "vantory-e2e" };
    std::string m_sim;
    bool m_started { false };
};

TEST_F(EndToEnd, LaunchWarmsTheControlStripAddsTheButtonShowsTheSwitcherAndQuitEndsTheControlStrip)
{
    ASSERT_TRUE(run("launch com.example.vantory"));
    auto launched = state();

    auto controlStrip = pidOf(launched, "com.apple.controlstrip");
    ASSERT_TRUE(controlStrip);
    auto identifiers = launched["controlStrip"].value("trayIdentifiers", nlohmann::json::array());
    // Lampwick, a process of its own, reached the system and left its item's identifier behind.
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), "com.example.vantory.Lampwick"), identifiers.end());
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), "com.example.vantory.controlStrip"), identifiers.end());
    // One bar must satisfy both conditions; a hidden switcher beside some other visible bar does
    // not count.
    bool switcher = false;
    for (const auto& bar : launched.value("bars", nlohmann::json::array()))
        switcher = switcher || (bar.value("trayIdentifier", "") == "com.example.vantory.applist" && bar.value("shown", false));
    EXPECT_TRUE(switcher);

    ASSERT_TRUE(run("quit com.example.vantory"));
    auto quit = state();

    EXPECT_FALSE(pidOf(quit, "com.example.vantory"));
    auto restarted = pidOf(quit, "com.apple.controlstrip");
    ASSERT_TRUE(restarted);
    // A different process identifier shows that the old Control Strip ended and another was
    // started in its place.
    EXPECT_NE(*restarted, *controlStrip);
}

} // namespace
