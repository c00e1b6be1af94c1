// Node creation and tree teardown.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quill::dom;

// Builds a KML-like tree of `state.range(0)` elements, each with a text child, then drops it.
void BM_CreateAndAppend(benchmark::State& state) {
    const auto count = state.range(0);
    for (auto _ : state) {
        Document doc;
        Ref<Element> root = doc.createElement("Document");
        for (int64_t i = 0; i < count; ++i) {
            Element& e = root->appendChild(doc.createElement("Placemark"));
            e.appendChild(doc.createTextNode("name"));
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_CreateAndAppend)->Arg(100000)->Unit(benchmark::kMillisecond);

// Detached elements, each in a region of its own.
void BM_CreateDetached(benchmark::State& state) {
    for (auto _ : state) {
        Ref<Element> e = Element::create("div");
        benchmark::DoNotOptimize(e.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateDetached);

// Freeing a parsed document of about 10 MB: a bulk release of the region's pages, never a walk.
void BM_Teardown(benchmark::State& state) {
    std::string text = "<kml><Document>";
    while (text.size() < (10u << 20))
        text += "\n  <Folder><name>n</name><Placemark><name>p &amp; q</name><Point>"
                "<coordinates>1,2,0</coordinates></Point></Placemark></Folder>";
    text += "</Document></kml>";
    std::size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<Document>(text, true, true);
        if (!nodes)
            for (Element& n : doc->root()->subtree())
                (void)n, ++nodes;
        state.ResumeTiming();
        doc.reset();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Teardown)->Unit(benchmark::kMillisecond);

} // namespace
