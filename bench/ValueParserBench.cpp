#include "desktop/defaults/ValueParser.h"

#include <benchmark/benchmark.h>

#include <string>

// The defaults tool reads a value from the command line in one pass: the time per item (or per
// byte) of these should not grow with the size of the text.
namespace {

// `( "item 0 \U00e9", "item 1 \U00e9", … )`, about 20 bytes an item.
std::string oldStyleArray(std::int64_t count)
{
    std::string text = "(";
    for (std::int64_t index = 0; index < count; ++index)
        text += (index ? ", \"item " : "\"item ") + std::to_string(index) + " \\U00e9\"";
    return text + ")";
}

// `{ key0 = (a, b); "key 1" = {x = y;}; … }`, entries alternating between arrays and dictionaries.
// The ordered map under a dictionary adds a logarithmic factor of its own (key comparisons, and
// cache misses once the tree outgrows the cache), on top of the parser's single pass.
std::string oldStyleDictionary(std::int64_t count)
{
    std::string text = "{";
    for (std::int64_t index = 0; index < count; ++index) {
        if (index % 2)
            text += " \"key " + std::to_string(index) + "\" = {x = y;};";
        else
            text += " key" + std::to_string(index) + " = (a, b);";
    }
    return text + " }";
}

// One quoted string of `count` escaped characters.
std::string oldStyleLongString(std::int64_t count)
{
    std::string text = "\"";
    for (std::int64_t index = 0; index < count; ++index)
        text += "\\t";
    return text + "\"";
}

void parse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        auto value = desktop::parseValueText(text);
        if (!value)
            state.SkipWithError(value.error().message.c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ParseOldStyleArray(benchmark::State& state)
{
    parse(state, oldStyleArray(state.range(0)));
}
BENCHMARK(BM_ParseOldStyleArray)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseOldStyleDictionary(benchmark::State& state)
{
    parse(state, oldStyleDictionary(state.range(0)));
}
BENCHMARK(BM_ParseOldStyleDictionary)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseOldStyleLongString(benchmark::State& state)
{
    parse(state, oldStyleLongString(state.range(0)));
}
BENCHMARK(BM_ParseOldStyleLongString)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
