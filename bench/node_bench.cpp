// Node creation and tree teardown.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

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

} // namespace
