/*
 * Turns the command line into daemon options, starts the daemon and runs its event loop. Each
 * option is checked as it is read, and the backend name and the root once all are read, so bad
 * usage ends the process with status 2 before a daemon is constructed. A failed start ends it with
 * status 1. The outcome of the start is reported on the ready descriptor, if one was given, before
 * the loop begins.
 */
#include "desktop/daemon/Daemon.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// desktop-daemon --root DIR [--socket PATH] [--simapp PATH] [--port N] [--no-display]
//                [--assets DIR] [--power-off-time-limit SECONDS] [--ready-fd N] [--log FILE]
//                [--system-version X.Y[.Z]]
//                [--backend simulated|x11] [--x-display :N]
// Serves the simulated system on ROOT's socket until stopped (SIGTERM, SIGINT or `stop`).
// With --ready-fd it writes one line to that descriptor once it accepts connections: "ok
// ADDRESS", or "error MESSAGE"; the command line's `start` waits for it.
namespace {

[[noreturn]] void usageError(const std::string& message)
{
    std::cerr << "desktop-daemon: " << message << "\n";
    std::exit(2);
}

// Accepts the text only if the number uses up all of it: for "80x" the parse stops at the x, short
// of the end, and is refused. Leading white space and a plus sign are refused too, since
// from_chars skips neither.
std::int64_t whole(const std::string& option, const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        usageError(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

double number(const std::string& option, const std::string& text, double low, double high)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negation so that "nan", which from_chars accepts, fails it:
    // every comparison with NaN is false.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= low && value <= high))
        usageError(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// "12.6" or "10.15.7".
protocol::OperatingSystemVersion version(const std::string& option, const std::string& text)
{
    std::vector<std::int64_t> parts;
    std::size_t begin = 0;
    while (parts.size() < 4) {
        auto dot = text.find('.', begin);
        auto part = text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        std::int64_t value = -1;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A bad part is kept as -1, so the single test after the loop refuses it. "12." has an
        // empty second part and so becomes 12 and -1.
        parts.push_back(part.empty() || error != std::errc() || end != part.data() + part.size() || value < 0 || value > 999 ? -1 : value);
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 3 || parts[0] < 10 || parts[1] < 0 || (parts.size() == 3 && parts[2] < 0))
        usageError(option + " takes a version such as 12.6 or 10.15.7, not \"" + text + "\"");
    // A missing third part counts as 0: "12.6" becomes 12, 6, 0.
    return { parts[0], parts[1], parts.size() == 3 ? parts[2] : 0 };
}

} // namespace

int main(int argc, char** argv)
{
    desktop::Daemon::Options options;
#ifdef VANTORY_DISPLAY_ASSETS
    // The built-in default is set before the arguments are read, so that --assets can replace it.
    options.assetsDir = VANTORY_DISPLAY_ASSETS;
#endif
    int readyDescriptor = -1;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // Moves the shared index on to the value, so the loop does not take it for an option. Call
        // it once for each option that has a value.
        auto value = [&]() -> std::string {
            if (index + 1 >= argc) {
                std::cerr << "desktop-daemon: " << argument << " needs a value\n";
                std::exit(2);
            }
            return argv[++index];
        };
        if (argument == "--root")
            options.root = value();
        else if (argument == "--socket")
            options.socketPath = value();
        else if (argument == "--simapp")
            options.simulatedApplication = value();
        else if (argument == "--port")
            options.port = static_cast<unsigned short>(whole(argument, value(), 0, 65535));
        else if (argument == "--no-display")
            options.display = false;
        else if (argument == "--assets")
            options.assetsDir = value();
        else if (argument == "--power-off-time-limit")
            options.powerOffTimeLimit = number(argument, value(), 0, 3600);
        else if (argument == "--backend")
            options.backend = value();
        else if (argument == "--x-display")
            options.xDisplay = value();
        else if (argument == "--ready-fd")
            readyDescriptor = static_cast<int>(whole(argument, value(), 0, 1 << 20));
        else if (argument == "--log")
            options.logPath = value();
        else if (argument == "--system-version")
            options.operatingSystemVersion = version(argument, value());
        else {
            std::cerr << "desktop-daemon: unknown argument " << argument << "\n";
            return 2;
        }
    }
    if (options.backend != "simulated" && options.backend != "x11") {
        std::cerr << "desktop-daemon: unknown backend " << options.backend << "\n";
        return 2;
    }
    if (options.root.empty()) {
        std::cerr << "desktop-daemon: --root is required\n";
        return 2;
    }
    // A client that goes away while being written to is an error on its connection, not the
    // end of the daemon.
    std::signal(SIGPIPE, SIG_IGN);

    boost::asio::io_context context;
    desktop::Daemon daemon(context, options);
    auto started = daemon.start();
    // Writes at most one line: the descriptor is closed and set to -1 afterwards, so a further
    // call does nothing.
    auto report = [&](const std::string& line) {
        if (readyDescriptor < 0)
            return;
        std::string text = line + "\n";
        // The result is ignored on purpose: the daemon carries on even if nobody reads the line.
        // With SIGPIPE ignored above, a closed pipe is only a failed write.
        [[maybe_unused]] auto written = ::write(readyDescriptor, text.data(), text.size());
        ::close(readyDescriptor);
        readyDescriptor = -1;
    };
    if (!started) {
        report("error " + started.error().message);
        std::cerr << "desktop-daemon: " << started.error().message << "\n";
        return 1;
    }
    report("ok " + daemon.displayAddress());
    // Blocks until the context is stopped or runs out of work; the process then ends with status
    // 0.
    context.run();
    return 0;
}
