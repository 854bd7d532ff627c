/*
 * Builds binary property lists with a chosen number of entries and times reading them back as a
 * flat array, a dictionary and a keyed archive. Each benchmark runs at two sizes a factor of ten
 * apart and reports items processed, so linear reading shows as a rate that stays about level.
 * Encoding is done before the loop, and each pass checks what it read, so a reader that fails is
 * reported as an error and not as a fast time.
 */
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>

#include <string>

// Reading must stay linear in the size of the file: the time per item of these should not grow
// with the item count.
namespace {

platform::Data binaryListOfNumbers(std::int64_t count)
{
    platform::PlistArray numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index)
        numbers.emplace_back(index);
    return platform::writePropertyList(platform::PlistValue(std::move(numbers)), platform::PlistFormat::Binary).value();
}

platform::Data binaryDictionaryOfNumbers(std::int64_t count)
{
    platform::PlistDictionary numbers;
    // The index makes each key distinct. emplace ignores a key that is already present, so
    // repeated keys would leave fewer than count entries and fail the size check in the benchmark.
    for (std::int64_t index = 0; index < count; ++index)
        numbers.emplace("key " + std::to_string(index), index);
    return platform::writePropertyList(platform::PlistValue(std::move(numbers)), platform::PlistFormat::Binary).value();
}

// A keyed archive whose root refers to one string among `count` objects.
platform::Data keyedArchiveOfObjects(std::int64_t count)
{
    platform::PlistArray objects;
    objects.reserve(static_cast<std::size_t>(count));
    // Slot 0 of a keyed archive's object table stands for nil, so the strings start at index 1.
    // With a count of 3 the table is "$null", "object 1", "object 2", and the root's Uid is 2, the
    // last slot. A count below 2 would leave no string for the root to refer to.
    objects.emplace_back("$null");
    for (std::int64_t index = 1; index < count; ++index)
        objects.emplace_back("object " + std::to_string(index));
    platform::PlistDictionary archive {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", platform::PlistDictionary { { "root", platform::Uid { static_cast<std::uint64_t>(count - 1) } } } },
        { "$objects", std::move(objects) },
    };
    return platform::writePropertyList(platform::PlistValue(std::move(archive)), platform::PlistFormat::Binary).value();
}

void BM_ReadBinaryListOfNumbers(benchmark::State& state)
{
    auto bytes = binaryListOfNumbers(state.range(0));
    for (auto _ : state) {
        auto value = platform::readPropertyList(bytes);
        // The failure test comes first because a failed result has no value to take the size of.
        // SkipWithError does not leave the loop body: the rest of this pass still runs, and the
        // loop then ends.
        if (!value || value->array()->size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the list did not read back whole");
        benchmark::DoNotOptimize(value);
    }
    // Counts numbers, not passes: 10 passes over 10,000 numbers make 100,000 items, which lets the
    // two sizes be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadBinaryListOfNumbers)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadBinaryDictionaryOfNumbers(benchmark::State& state)
{
    auto bytes = binaryDictionaryOfNumbers(state.range(0));
    for (auto _ : state) {
        auto value = platform::readPropertyList(bytes);
        if (!value || value->dictionary()->size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the dictionary did not read back whole");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadBinaryDictionaryOfNumbers)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadKeyedArchiveOfObjects(benchmark::State& state)
{
    auto bytes = keyedArchiveOfObjects(state.range(0));
    for (auto _ : state) {
        auto unarchiver = platform::KeyedUnarchiver::unarchiverForReadingFromData(bytes);
        // Decoding "root" makes the pass follow the reference to the last object, which opening
        // the archive would not show by itself. Only this one string is decoded, so the time that
        // grows with the count comes from reading the table.
        if (!unarchiver || !(*unarchiver)->decodeStringForKey("root"))
            state.SkipWithError("the archive did not read");
        benchmark::DoNotOptimize(unarchiver);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadKeyedArchiveOfObjects)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace
