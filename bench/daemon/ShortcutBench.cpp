#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/Daemon.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shortcut/Shortcut.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// From a global shortcut entering the daemon to the switcher's bar, with every running
// application in its scrubber, complete in the daemon: the real Vantory over the socket,
// with 10, 100 and 1,000 regular applications running (stand-ins without processes). Also
// Vantory's resident memory once the switcher is up, and its cold start to the switcher.
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t spaceKey = 49;
// Has to name the same keys as the "cmd+shift+space" sent below: Keyboard::press wants an equal
// key code and equal modifiers, and an unmatched press would leave the loops waiting.
constexpr std::uint64_t shiftCommand = 0x20000 | 0x100000;

// Writes just enough for ApplicationCatalog::readBundle to accept the bundle: index 7 gives
// Applications/App7.app with the identifier com.example.bench.7.
void writeBundle(const fs::path& root, int index)
{
    auto name = "App" + std::to_string(index);
    auto contents = root / "Applications" / (name + ".app") / "Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                           << "<key>CFBundleIdentifier</key><string>com.example.bench." << index << "</string>"
                                           << "<key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>\n";
    std::ofstream(contents / "MacOS" / name) << "no program\n";
}

// The bar on top, as topBar() finds it, looked at in place: copying a tree of a thousand items
// on every look would be counted in the time measured.
const desktop::TouchBarServer::Bar* shownBar(desktop::System& system)
{
    const auto& bars = desktop::TouchBarServer::install(system).bars();
    // Searched from the back because the top bar is the last element. The pointer returned leads
    // into the server's own list, so use it before running another handler, which may change that
    // list.
    auto top = std::find_if(bars.rbegin(), bars.rend(), [](const desktop::TouchBarServer::Bar& bar) { return !bar.minimized; });
    return top == bars.rend() ? nullptr : &*top;
}

// The shown bar of `vantory` with `items` items in its scrubber, or none.
std::optional<std::int64_t> scrubberItems(desktop::System& system, protocol::ProcessId vantory)
{
    const auto* top = shownBar(system);
    if (!top || top->process != vantory)
        return std::nullopt;
    // A std::function because the lambda calls itself; the search goes depth first and stops at
    // the first scrubber.
    std::function<const protocol::ViewNode*(const protocol::ViewNode&)> find = [&](const protocol::ViewNode& node) -> const protocol::ViewNode* {
        if (node.kind == "scrubber")
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = find(child))
                return found;
        }
        return nullptr;
    };
    const auto* scrubber = find(top->tree);
    if (!scrubber)
        return std::nullopt;
    // A scrubber without the property counts as -1, which never equals the expected number.
    return scrubber->properties.value("numberOfItems", std::int64_t { -1 });
}

long residentKilobytes(protocol::ProcessId pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // For "VmRSS:   5120 kB" atol starts after the six characters of the label, skips the
        // blanks and stops at the unit, giving 5120. A process that is gone has no status file and
        // yields 0.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

void ShortcutToBarShown(benchmark::State& state)
{
    auto count = static_cast<int>(state.range(0));
    fs::path root = fs::temp_directory_path() / ("vantory-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    fs::remove_all(root);
    for (int index = 0; index < count; ++index)
        writeBundle(root, index);
    fs::copy(fs::path(VANTORY_BINARY_DIR) / "Vantory.app", root / "Applications/Vantory.app", fs::copy_options::recursive);
    ::setenv("VANTORY_ROOT", root.c_str(), 1);
    {
        platform::UserDefaults vantoryDefaults("com.example.vantory");
        auto archive = platform::KeyedArchiver::archivedDataWithRootObject(platform::Shortcut(spaceKey, shiftCommand), true);
        vantoryDefaults.setObjectForKey(platform::PlistValue(archive.value()), "Shortcut");
    }

    boost::asio::io_context context;
    desktop::Daemon::Options options;
    options.root = root.string();
    options.display = false;
    options.withoutSimulatedProcesses = true;
    desktop::Daemon daemon(context, options);
    if (!daemon.start()) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    // Some answers come on a later turn (a launch answers once the process has launched).
    auto run = [&](nlohmann::json command) {
        auto answer = std::make_shared<std::optional<nlohmann::json>>();
        daemon.command(command, [answer](nlohmann::json reply) { *answer = std::move(reply); });
        while (!*answer)
            context.run_one();
        return **answer;
    };
    for (int index = 0; index < count; ++index)
        run({ { "verb", "launch" }, { "app", "App" + std::to_string(index) } });

    auto expected = count + 2;
    // Looked at only when something changed, so that the looking costs little of the time.
    auto untilShown = [&](protocol::ProcessId vantory, bool shown) {
        std::uint64_t seen = 0;
        while (true) {
            if (daemon.sequence() != seen) {
                seen = daemon.sequence();
                if ((scrubberItems(daemon.system(), vantory).value_or(-1) == expected) == shown)
                    return;
            }
            context.run_one();
        }
    };
    auto started = Clock::now();
    auto vantory = run({ { "verb", "launch" }, { "app", "com.example.vantory" } }).value("pid", 0);
    untilShown(vantory, true);
    double coldStart = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> samples;
    for (auto _ : state) {
        // Hidden first, untimed: the next press shows it.
        run({ { "verb", "key" }, { "combo", "cmd+shift+space" } });
        while (shownBar(daemon.system()))
            context.run_one();
        auto pressed = Clock::now();
        run({ { "verb", "key" }, { "combo", "cmd+shift+space" } });
        untilShown(vantory, true);
        double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2] * 1000;
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1000;
    }
    state.counters["vantory_rss_kB"] = static_cast<double>(residentKilobytes(vantory));
    state.counters["cold_start_ms"] = coldStart * 1000;
    daemon.stop();
    context.run_for(std::chrono::seconds(3));
    fs::remove_all(root);
}

} // namespace

BENCHMARK(ShortcutToBarShown)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
