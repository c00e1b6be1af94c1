// UTF-8 validation throughput on markup-like text.
#include <quill/dom/text.hpp>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// Markup with one multi-byte character in every `every` characters (0: pure ASCII).
std::string makeText(std::size_t size, int every) {
    // The fixed seed gives the same word sequence on every run, so results stay comparable.
    std::mt19937 rng(7);
    std::string text;
    text.reserve(size + 8);
    const char* words[] = {"<Placemark>",  "<name>", "Folder ", "coordinates ",
                           "12.5,47.1,0 ", "\n    ", "</name>", "description"};
    int counter = 0;
    while (text.size() < size) {
        text += words[rng() % 8];
        // The counter counts words: with every = 50 the two-byte character follows the 50th, 100th
        // and 150th word, and with 1 it follows each word. Zero ends the test early and leaves the
        // text pure ASCII.
        if (every && ++counter % every == 0)
            text += "\xC3\xA9";
    }
    return text;
}

void validate(benchmark::State& state, int every) {
    // Asks for 64 MiB. The last word may run slightly past that, so the throughput below uses the
    // real text.size().
    const std::string text = makeText(64 << 20, every);
    for (auto _ : state) {
        quill::dom::utf8::validate(text);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Utf8ValidateAscii(benchmark::State& state) {
    validate(state, 0);
}
void BM_Utf8ValidateMostlyAscii(benchmark::State& state) {
    validate(state, 50);
}
void BM_Utf8ValidateDense(benchmark::State& state) {
    validate(state, 1);
}

BENCHMARK(BM_Utf8ValidateAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ValidateMostlyAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ValidateDense)->Unit(benchmark::kMillisecond);

} // namespace
