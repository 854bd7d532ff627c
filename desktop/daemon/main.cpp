#include "desktop/daemon/Daemon.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

// desktop-daemon --root DIR [--socket PATH] [--simapp PATH] [--port N] [--no-display]
//                [--assets DIR] [--power-off-time-limit SECONDS] [--ready-fd N]
//                [--backend simulated|x11] [--x-display :N]
// Serves the simulated system on ROOT's socket until stopped (SIGTERM, SIGINT or `stop`).
// With --ready-fd it writes one line to that descriptor once it accepts connections: "ok
// ADDRESS", or "error MESSAGE"; the command line's `start` waits for it.
int main(int argc, char** argv)
{
    desktop::Daemon::Options options;
#ifdef VANTORY_DISPLAY_ASSETS
    options.assetsDir = VANTORY_DISPLAY_ASSETS;
#endif
    int readyDescriptor = -1;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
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
            options.port = static_cast<unsigned short>(std::stoi(value()));
        else if (argument == "--no-display")
            options.display = false;
        else if (argument == "--assets")
            options.assetsDir = value();
        else if (argument == "--power-off-time-limit")
            options.powerOffTimeLimit = std::stod(value());
        else if (argument == "--backend")
            options.backend = value();
        else if (argument == "--x-display")
            options.xDisplay = value();
        else if (argument == "--ready-fd")
            readyDescriptor = std::stoi(value());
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
    auto report = [&](const std::string& line) {
        if (readyDescriptor < 0)
            return;
        std::string text = line + "\n";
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
    context.run();
    return 0;
}
