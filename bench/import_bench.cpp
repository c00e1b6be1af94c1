// What a document keeps of the memory of others: one node taken from each of many parsed
// documents, and markup set on many cells.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace {

using namespace quill::dom;

// About 1 MB of KML-like markup: folders of placemarks.
const std::string& megabyteSource() {
    static const std::string text = [] {
        std::string out = "<kml><Document>";
        for (int i = 0; out.size() < (1u << 20); ++i)
            out += "<Folder><name>Folder " + std::to_string(i) + "</name><Placemark id=\"p" +
                   std::to_string(i) +
                   "\"><name>Station &amp; hill</name><Point><coordinates>8.54,47.37,0"
                   "</coordinates></Point></Placemark></Folder>";
        out += "</Document></kml>";
        return out;
    }();
    return text;
}

double bytesSince(std::size_t before) {
    return static_cast<double>(diagnostics::liveRegionBytes()) - static_cast<double>(before);
}

// One placemark of each of state.range(0) sources put into one document; the sources are
// dropped at once. The time is the merge and the sources' teardown (parsing them is left out);
// the counter is what the merged document keeps. A few iterations: the untimed parses dominate.
template <bool Import>
void BM_MergeOneNodePerSource(benchmark::State& state) {
    const auto sources = state.range(0);
    const std::string& text = megabyteSource();
    double kept = 0;
    for (auto _ : state) {
        const std::size_t before = diagnostics::liveRegionBytes();
        Document merged(std::string("<merged/>"), true, true);
        Element& root = *merged.root();
        for (int64_t i = 0; i < sources; ++i) {
            state.PauseTiming();
            const Document source(text, true, true);
            Element& placemark = *source.root()->firstChild()->firstChild()->lastChild();
            state.ResumeTiming();
            if constexpr (Import)
                root.appendChild(merged.importNode(placemark, true));
            else
                root.appendChild(Ref<Element>(placemark));
        }
        kept = bytesSince(before);
        benchmark::DoNotOptimize(root.lastChild());
    }
    state.counters["live_region_bytes"] = kept;
}
BENCHMARK(BM_MergeOneNodePerSource<false>)
    ->Name("BM_MergeOneNodePerSource/appendChild")
    ->Arg(20)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneNodePerSource<true>)
    ->Name("BM_MergeOneNodePerSource/importNode")
    ->Arg(20)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A document of 100,000 empty cells, 100 to a row.
Document cells(NodeList& out) {
    Document doc(std::string("<table/>"), true, true);
    Element& table = *doc.root();
    for (int r = 0; r < 1000; ++r) {
        Element& row = table.appendChild(doc.createElement("tr"));
        for (int c = 0; c < 100; ++c)
            out.push_back(row.appendChild(doc.createElement("td")));
    }
    return doc;
}

// Each cell gets "<b>item</b>": as markup, or built from nodes. The counters are the bytes and
// regions the document holds afterwards beyond the empty cells.
template <bool Markup>
void BM_ContentOfManyCells(benchmark::State& state) {
    double bytes = 0;
    double regions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeList list;
        const Document doc = cells(list);
        const std::size_t bytesBefore = diagnostics::liveRegionBytes();
        const std::size_t regionsBefore = diagnostics::liveRegions();
        state.ResumeTiming();
        for (Element& cell : list) {
            if constexpr (Markup)
                cell.innerHTML("<b>item</b>");
            else
                cell.appendChild(doc.createElement("b")).appendChild(doc.createTextNode("item"));
        }
        state.PauseTiming();
        bytes = bytesSince(bytesBefore);
        regions =
            static_cast<double>(diagnostics::liveRegions()) - static_cast<double>(regionsBefore);
        state.ResumeTiming();
    }
    state.counters["live_region_bytes"] = bytes;
    state.counters["live_regions"] = regions;
}
BENCHMARK(BM_ContentOfManyCells<true>)
    ->Name("BM_ContentOfManyCells/innerHTML")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentOfManyCells<false>)
    ->Name("BM_ContentOfManyCells/createElement")
    ->Unit(benchmark::kMillisecond);

} // namespace
