// Composing the switcher's list: the running applications ordered by activation time, the
// pinned ones that are not running put before them. Two figures per size:
//   BM_ComposeAppList   the composition alone, from the workspace's list as the platform
//                       hands it over (what runs between asking the system and reloading
//                       the scrubber);
//   BM_ReloadAppList    AppDelegate::reloadAppList against the in-process system, with the
//                       workspace's snapshot, the preferences read and the scrubber reload
//                       (one item view per entry).
#include "app/AppDelegate.h"
#include "app/AppList.h"
#include "app/model/PinnedApps.h"
#include "app/model/TestingHooks.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"
#include "settings/TestingHooks.h"
#include "tests/support/TestDesktop.h"
#include "touchbar/ControlStrip.h"
#include "touchbar/TestingHooks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string identifierOf(std::int64_t index)
{
    return "com.example.bench.App" + std::to_string(index);
}

struct Inputs {
    std::vector<std::shared_ptr<platform::RunningApplication>> running;
    vantory::ActivationTimes times;
    vantory::PinnedAppList pinned;
    std::shared_ptr<platform::RunningApplication> frontmost;
};

// n regular applications in launch order, most of them with an activation time in a shuffled
// order (a tenth never activated), a few accessory ones, and p pinned entries of which every
// fourth is running.
Inputs makeInputs(std::int64_t n, std::int64_t p)
{
    Inputs inputs;
    std::mt19937 random(7);
    std::vector<double> order(static_cast<std::size_t>(n));
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = 1'800'000'000.0 + static_cast<double>(index);
    std::shuffle(order.begin(), order.end(), random);
    double latest = 0;
    for (std::int64_t index = 0; index < n; ++index) {
        protocol::ApplicationInfo info;
        info.processIdentifier = static_cast<protocol::ProcessId>(100 + index);
        info.bundleIdentifier = identifierOf(index);
        info.bundlePath = "/Applications/App" + std::to_string(index) + ".app";
        info.localizedName = "App" + std::to_string(index);
        info.activationPolicy = index % 20 == 19 ? platform::ApplicationActivationPolicy::Accessory : platform::ApplicationActivationPolicy::Regular;
        auto application = std::make_shared<platform::RunningApplication>(info);
        if (index % 10 != 0) {
            double time = order[static_cast<std::size_t>(index)];
            inputs.times[*info.bundleIdentifier] = time;
            if (time > latest && info.activationPolicy == platform::ApplicationActivationPolicy::Regular) {
                latest = time;
                inputs.frontmost = application;
            }
        }
        inputs.running.push_back(std::move(application));
    }
    for (std::int64_t index = 0; index < p; ++index) {
        auto identifier = index % 4 == 0 && index / 4 < n ? identifierOf(index / 4) : "com.example.bench.Pinned" + std::to_string(index);
        inputs.pinned.push_back(std::make_shared<vantory::PinnedApp>(identifier));
    }
    return inputs;
}

void BM_ComposeAppList(benchmark::State& state)
{
    auto inputs = makeInputs(state.range(0), state.range(1));
    for (auto _ : state) {
        auto composition = vantory::composeAppList(inputs.running, inputs.times, inputs.pinned, false, inputs.frontmost);
        benchmark::DoNotOptimize(composition);
    }
    state.SetComplexityN(state.range(0) + state.range(1));
}
BENCHMARK(BM_ComposeAppList)
    ->ArgsProduct({ { 10, 100, 1'000, 10'000 }, { 0, 10, 1'000 } })
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

// The whole operation in a test desktop with n launched applications and p pinned ones.
void BM_ReloadAppList(benchmark::State& state)
{
    auto n = state.range(0);
    auto p = state.range(1);
    vantory::resetPinnedAppsForTesting();
    vantory::resetControlStripForTesting();
    vantory::resetPreferencesForTesting();
    testsupport::TestDesktop desktop;
    std::shared_ptr<vantory::AppDelegate> delegate;
    desktop.setAppDelegateFactory([&] {
        delegate = std::make_shared<vantory::AppDelegate>();
        return delegate;
    });
    {
        platform::UserDefaults prefs(testsupport::TestDesktop::appBundleIdentifier);
        platform::PlistArray pinned;
        for (std::int64_t index = 0; index < p; ++index)
            pinned.emplace_back(index % 4 == 0 ? identifierOf(index / 4) : "com.example.bench.Pinned" + std::to_string(index));
        prefs.setObjectForKey(platform::PlistValue(std::move(pinned)), "PinnedApps");
        prefs.setObjectForKey(platform::PlistValue(1), "VersionShown");
    }
    desktop.startApp();
    for (std::int64_t index = 0; index < n; ++index) {
        auto name = "App" + std::to_string(index);
        auto path = desktop.writeApp(name, { { "CFBundleIdentifier", "<string>" + identifierOf(index) + "</string>" }, { "CFBundleName", "<string>" + name + "</string>" }, { "CFBundleExecutable", "<string>" + name + "</string>" } });
        desktop.launchAt(path);
    }
    desktop.runUntilIdle();
    for (auto _ : state) {
        delegate->reloadAppList();
        benchmark::DoNotOptimize(delegate->runningApps().data());
    }
    state.SetComplexityN(n + p);
    state.counters["entries"] = static_cast<double>(delegate->runningApps().size());
    vantory::resetPinnedAppsForTesting();
    vantory::resetControlStripForTesting();
    vantory::resetPreferencesForTesting();
}
// Every pinned entry that is not running asks the system twice for its application's place
// (icon and name) while its item view is made, so the pinned sizes are kept small here.
BENCHMARK(BM_ReloadAppList)
    ->ArgsProduct({ { 10, 100, 1'000 }, { 0, 10 } })
    ->Args({ 10, 1'000 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
