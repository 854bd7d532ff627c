#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/ApplicationMain.h"
#include "platform/foundation/Bundle.h"

#include <iostream>
#include <memory>
#include <string>

// The program the desktop runs for an application whose executable is not a real program (the
// demo and fixture applications): it connects as that application, stays running, and quits
// when asked, unless its Info.plist says SimulatedRefusesTerminate. Everything else it is
// (name, bundle, launch event) the system already knows from the launch.
//
//   simapp [--executable PATH] [--bundle PATH]
namespace {

class SimulatedApplication final : public platform::ApplicationDelegate {
public:
    platform::ApplicationTerminateReply applicationShouldTerminate(platform::Application&) override
    {
        const auto* refuses = platform::Bundle::mainBundle()->objectForInfoDictionaryKey("SimulatedRefusesTerminate");
        bool refused = refuses && refuses->boolean().value_or(false);
        return refused ? platform::ApplicationTerminateReply::Cancel : platform::ApplicationTerminateReply::Now;
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string option = argv[index];
        if (option == "--bundle")
            platform::Bundle::setMainBundlePath(argv[index + 1]);
        else if (option != "--executable") {
            std::cerr << "simapp: unknown option " << option << "\n";
            return 2;
        }
    }
    return platform::applicationMain(argc, argv, [] { return std::make_shared<SimulatedApplication>(); });
}
