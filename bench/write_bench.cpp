// Writing markup: the generated ~10 MB KML (parsed strictly) and HTML (parsed loosely) documents
// written back into one string (Document::toString) and in chunks to a sink that only counts.
// Throughput is reported as MB/s of markup written.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include "generated_inputs.hpp"

#include <cstdint>
#include <string>

namespace {

using namespace quill::dom;

const Document& kmlDocument() {
    static const Document doc(benchinputs::kmlText(), true, true);
    return doc;
}

const Document& htmlDocument() {
    static const Document doc(benchinputs::htmlText(), false, false);
    return doc;
}

void toStringBench(benchmark::State& state, const Document& doc) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = doc.toString();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void sinkBench(benchmark::State& state, const Document& doc) {
    std::size_t bytes = 0;
    const MarkupSink sink = [&bytes](std::string_view piece) { bytes += piece.size(); };
    for (auto _ : state) {
        bytes = 0;
        writeMarkup(doc, sink);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_WriteKmlToString(benchmark::State& state) {
    toStringBench(state, kmlDocument());
}
BENCHMARK(BM_WriteKmlToString)->Unit(benchmark::kMillisecond);

void BM_WriteHtmlToString(benchmark::State& state) {
    toStringBench(state, htmlDocument());
}
BENCHMARK(BM_WriteHtmlToString)->Unit(benchmark::kMillisecond);

void BM_WriteKmlToSink(benchmark::State& state) {
    sinkBench(state, kmlDocument());
}
BENCHMARK(BM_WriteKmlToSink)->Unit(benchmark::kMillisecond);

void BM_WriteHtmlToSink(benchmark::State& state) {
    sinkBench(state, htmlDocument());
}
BENCHMARK(BM_WriteHtmlToSink)->Unit(benchmark::kMillisecond);

} // namespace
