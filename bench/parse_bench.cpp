// Markup parsing throughput on generated ~10 MB inputs: a KML-like document parsed strictly and
// case-sensitively, and an HTML-like one parsed loosely and case-insensitively. Reports MB/s and
// the region memory per node and per input byte.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include "generated_inputs.hpp"

#include <cstdint>
#include <string>

namespace {

using namespace quill::dom;

using benchinputs::htmlText;
using benchinputs::kmlText;

std::size_t countNodes(Element& root) {
    std::size_t n = 0;
    for (Element& node : root.subtree()) {
        (void)node;
        ++n;
    }
    return n;
}

void parseBench(benchmark::State& state, const std::string& text, bool caseSensitive, bool strict) {
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        const std::size_t before = diagnostics::liveRegionBytes();
        {
            Document doc;
            state.ResumeTiming();
            doc.parse(std::move(copy), caseSensitive, strict, "UTF-8");
            state.PauseTiming();
            nodes = countNodes(*doc.root());
            bytes = diagnostics::liveRegionBytes() - before;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["nodes"] = static_cast<double>(nodes);
    // Region pages (nodes, child arrays, attributes, copied strings); the input text is
    // adopted, not copied, and not counted here.
    state.counters["region_bytes_per_node"] = static_cast<double>(bytes) / nodes;
    state.counters["region_bytes_per_input_byte"] = static_cast<double>(bytes) / text.size();
}

void BM_ParseKmlStrict(benchmark::State& state) {
    static const std::string text = kmlText();
    parseBench(state, text, true, true);
}
BENCHMARK(BM_ParseKmlStrict)->Unit(benchmark::kMillisecond);

void BM_ParseKmlLooseCaseSensitive(benchmark::State& state) {
    static const std::string text = kmlText();
    parseBench(state, text, true, false);
}
BENCHMARK(BM_ParseKmlLooseCaseSensitive)->Unit(benchmark::kMillisecond);

void BM_ParseHtmlLoose(benchmark::State& state) {
    static const std::string text = htmlText();
    parseBench(state, text, false, false);
}
BENCHMARK(BM_ParseHtmlLoose)->Unit(benchmark::kMillisecond);

// Asking every node of a parsed KML document where it started: the first question builds the
// text's line index, every later one is a search in it.
void BM_SourcePositionsOfEveryNode(benchmark::State& state) {
    static const std::string text = kmlText();
    std::size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Document doc(text, true, true);
            state.ResumeTiming();
            std::uint64_t lines = 0;
            for (Element& node : doc.root()->subtree()) {
                lines += node.sourcePosition()->line;
                ++nodes;
            }
            benchmark::DoNotOptimize(lines);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["nodes_per_s"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SourcePositionsOfEveryNode)->Unit(benchmark::kMillisecond);

} // namespace
