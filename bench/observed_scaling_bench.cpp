// Loose loads with stray end tags under mutation observers that change the tree on every record,
// at 100 KB, 1 MB and 10 MB: time per byte (bytes_per_second) must stay flat and the fitted
// complexity come out as N. A stray end tag is matched against the open element's subtree,
// which such observers change between any two end tags.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace quill::dom;

enum class Meddling { inserts, removes, wraps };

std::string repeated(std::string_view head, std::string_view unit, std::size_t size) {
    std::string out(head);
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

void observedLoad(benchmark::State& state, std::string_view head, std::string_view unit,
                  Meddling meddling) {
    const std::string text = repeated(head, unit, static_cast<std::size_t>(state.range(0)));
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        {
            Document doc;
            bool inside = false; // the observer's own changes are reported too
            doc.mutationObservers().push_back([&](const DomMutationEvent& e) {
                ++records;
                if (inside || e.operation != DomMutationOperations::childAppended)
                    return;
                inside = true;
                switch (meddling) {
                case Meddling::inserts:
                    e.target->appendChild(doc.createTextNode("+"));
                    break;
                case Meddling::removes:
                    if (e.related->tagName() == "b")
                        e.related->remove();
                    break;
                case Meddling::wraps:
                    if (e.related->tagName() == "b")
                        e.related->wrapWith(doc.createElement("em"));
                    break;
                }
                inside = false;
            });
            state.ResumeTiming();
            doc.parse(std::move(copy), false, false, "UTF-8");
            benchmark::DoNotOptimize(doc.root());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(records);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const Meddling m : {Meddling::inserts, Meddling::removes, Meddling::wraps})
        for (const std::int64_t size : {100 << 10, 1 << 20, 10 << 20})
            b->Args({size, static_cast<std::int64_t>(m)});
    b->ArgNames({"bytes", "meddling"})->Unit(benchmark::kMillisecond);
}

Meddling meddling(const benchmark::State& state) {
    return static_cast<Meddling>(state.range(1));
}

// End tags of an element closed before the open one, and of one never met.
void BM_StrayEndTagsOfClosedElements(benchmark::State& state) {
    observedLoad(state, "<r><b></b><d>", "</b></x>", meddling(state));
}
BENCHMARK(BM_StrayEndTagsOfClosedElements)->Apply(sizes);

// End tags of elements made inside the open one, just closed (the observer may take them out).
void BM_StrayEndTagsOfInnerElements(benchmark::State& state) {
    observedLoad(state, "<r><d>", "<b>t</b></b>", meddling(state));
}
BENCHMARK(BM_StrayEndTagsOfInnerElements)->Apply(sizes);

// A stray end tag at every level of a deep chain of open elements, each closed at the end.
void BM_StrayEndTagsDownAChain(benchmark::State& state) {
    observedLoad(state, "<r>", "<d><b></b></x>", meddling(state));
}
BENCHMARK(BM_StrayEndTagsDownAChain)->Apply(sizes);

// Elements opened and closed in turn, with stray end tags inside and after each: the open
// element alternates between the outer one and a new inner one.
void BM_StrayEndTagsInAndAfterSiblings(benchmark::State& state) {
    observedLoad(state, "<r>", "<d><b></b></x></d></b>", meddling(state));
}
BENCHMARK(BM_StrayEndTagsInAndAfterSiblings)->Apply(sizes);

} // namespace
