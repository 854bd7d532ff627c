/*
 * Times property-list writing and reading, a keyed-archive round trip and a single preference
 * write. The property-list and preference benchmarks share one sample dictionary, so their figures
 * concern the same content. What is not meant to be measured, such as building that dictionary,
 * happens before the timed loops.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shortcut/Shortcut.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A preferences domain of the size Vantory keeps: a handful of settings and a pinned list.
platform::PlistDictionary typicalDomain()
{
    platform::PlistArray pinned;
    for (int index = 0; index < 20; ++index)
        pinned.emplace_back("com.example.App" + std::to_string(index));
    return {
        { "ControlStrip", true },
        { "SettingsTab", 1 },
        { "VersionShown", 1234 },
        { "AppSwitchCount", 98765 },
        { "ItemHold", 0.35 },
        { "PinnedApps", std::move(pinned) },
        { "Shortcut", platform::Data(180, 0x5a) },
    };
}

void BM_WritePropertyList(benchmark::State& state)
{
    platform::PlistValue domain = typicalDomain();
    auto format = state.range(0) ? platform::PlistFormat::Binary : platform::PlistFormat::Xml;
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::writePropertyList(domain, format));
}
// Runs twice: binary:0 times the XML format and binary:1 the binary one.
BENCHMARK(BM_WritePropertyList)->Arg(0)->Arg(1)->ArgName("binary");

void BM_ReadPropertyList(benchmark::State& state)
{
    auto format = state.range(0) ? platform::PlistFormat::Binary : platform::PlistFormat::Xml;
    // Encoded once outside the loop, so only the parsing is timed.
    auto bytes = platform::writePropertyList(typicalDomain(), format).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readPropertyList(bytes));
}
BENCHMARK(BM_ReadPropertyList)->Arg(0)->Arg(1)->ArgName("binary");

void BM_ArchiveAndUnarchiveShortcut(benchmark::State& state)
{
    platform::Shortcut shortcut(49, 0x120000, "a", "a");
    for (auto _ : state) {
        auto data = platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true).value();
        benchmark::DoNotOptimize(platform::KeyedUnarchiver::unarchivedObjectOfClass<platform::Shortcut>(data));
    }
}
BENCHMARK(BM_ArchiveAndUnarchiveShortcut);

// One setObjectForKey: encode the domain and replace its file (temporary file, then rename).
void BM_UserDefaultsWrite(benchmark::State& state)
{
    // The directory is cleared before and after the run, so leftovers of an interrupted run cannot
    // enlarge the domain, and VANTORY_ROOT names it before the defaults object is made.
    auto root = std::filesystem::temp_directory_path() / "vantory-bench-root";
    std::filesystem::remove_all(root);
    ::setenv("VANTORY_ROOT", root.c_str(), 1);
    {
        // The enclosing block ends this object's life before the directory is removed.
        platform::UserDefaults defaults("com.example.bench");
        // Storing all seven keys first makes the timed writes work on a domain of realistic size
        // instead of a lone counter.
        for (const auto& [key, value] : typicalDomain())
            defaults.setObjectForKey(value, key);
        // The count rises on each pass, so no write repeats the value already stored: the first
        // replaces 98765 with 1, the next stores 2.
        std::int64_t count = 0;
        for (auto _ : state)
            defaults.setObjectForKey(platform::PlistValue(++count), "AppSwitchCount");
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_UserDefaultsWrite)->Unit(benchmark::kMicrosecond);

} // namespace
