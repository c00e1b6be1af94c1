// Common loops of tree operations over wide lists and long chains; each must grow linearly with
// the size (the Complexity lines tell).
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace quill::dom;

// Times loops that repeat one tree operation many times, over flat lists, deep chains and lists
// emptied during a walk. wide() supplies the flat lists. Each benchmark passes its size to
// SetComplexityN, from which the library fits a growth curve across the sizes run. Where the loop
// uses up its list, the list is rebuilt on each pass with the timer paused; the benchmarks that
// grow a tree create their document inside the timed loop.
Ref<Element> wide(const Document& doc, std::int64_t n) {
    Ref<Element> parent = doc.createElement("ul");
    for (std::int64_t i = 0; i < n; ++i)
        parent->appendChild(doc.createElement("li"));
    return parent;
}

// Walks the list from one end to the other by sibling links: forward with nextSibling, backward
// with previousSibling.
void BM_SiblingWalk(benchmark::State& state, bool forward) {
    Document doc;
    Ref<Element> parent = wide(doc, state.range(0));
    for (auto _ : state) {
        std::int64_t seen = 0;
        // The same flag picks both the starting end and the link followed. The two must agree, or
        // the walk would stop after one element.
        for (Element* e = forward ? parent->firstChild() : parent->lastChild(); e;
             e = forward ? e->nextSibling() : e->previousSibling())
            ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
}
// Range fills the gap between its ends with powers of 8, so the sizes run are 10000, 32768, 262144
// and 1000000, enough points to fit a curve.
BENCHMARK_CAPTURE(BM_SiblingWalk, next, true)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SiblingWalk, previous, false)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_RemoveLastChildRepeatedly(benchmark::State& state) {
    Document doc;
    for (auto _ : state) {
        // The timed loop empties the list, so each pass needs a new one, built off the clock.
        state.PauseTiming();
        Ref<Element> parent = wide(doc, state.range(0));
        state.ResumeTiming();
        // Ends when lastChild() returns null, that is, when the list is empty.
        while (Element* last = parent->lastChild())
            parent->removeChild(Ref<Element>(last));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemoveLastChildRepeatedly)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// p->appendChild(chainSoFar): each insertion's cycle check must not walk the chain below.
void BM_ChainBuiltBottomUp(benchmark::State& state) {
    for (auto _ : state) {
        Document doc;
        Ref<Element> chain = doc.createElement("leaf");
        chain->appendChild(doc.createTextNode("t"));
        // Each new p becomes the parent of everything built so far, so the inserted subtree is one
        // level deeper each time. A size of n ends with n + 2 nodes: the text, the leaf and n
        // wrappers.
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            Ref<Element> p = doc.createElement("p");
            p->appendChild(chain);
            chain = p;
        }
        benchmark::DoNotOptimize(chain.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChainBuiltBottomUp)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_WrapWithRepeatedly(benchmark::State& state) {
    for (auto _ : state) {
        Document doc;
        Ref<Element> root = doc.createElement("root");
        Ref<Element> inner = doc.createElement("inner");
        inner->appendChild(doc.createTextNode("t"));
        root->appendChild(inner);
        // The same inner element is wrapped each time, so its depth below root keeps growing while
        // the subtree being wrapped stays at two nodes.
        for (std::int64_t i = 0; i < state.range(0); ++i)
            inner->wrapWith(doc.createElement("w"));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WrapWithRepeatedly)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Moving a subtree of range(0) nodes between two parents: the cost must not depend on its size.
void BM_MoveLargeSubtree(benchmark::State& state) {
    Document doc;
    Ref<Element> a = doc.createElement("a");
    Ref<Element> b = doc.createElement("b");
    Ref<Element> subtree = wide(doc, state.range(0));
    a->appendChild(subtree);
    // The two moves cancel out: each pass starts and ends with the subtree under a, so no
    // rebuilding is needed.
    for (auto _ : state) {
        subtree->moveTo(b);
        subtree->moveTo(a);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MoveLargeSubtree)->Range(1'000, 100'000)->Complexity();

} // namespace

namespace {

void BM_PrependRepeatedly(benchmark::State& state) {
    for (auto _ : state) {
        Document doc;
        Ref<Element> parent = doc.createElement("ul");
        // Each insertion goes in front of all the earlier items, so an operation that shifted or
        // renumbered them would show up as quadratic growth.
        for (std::int64_t i = 0; i < state.range(0); ++i)
            parent->prepend(doc.createElement("li"));
        benchmark::DoNotOptimize(parent.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PrependRepeatedly)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// The documented pattern: remove the node the stream stands on, then currentRemoved().
void BM_RemoveEachChildDuringStreamWalk(benchmark::State& state) {
    Document doc;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<Element> parent = wide(doc, state.range(0));
        state.ResumeTiming();
        ElementStream walk(*parent);
        // The stream starts on the parent itself, so the first advance() steps past it and only
        // its children are removed. currentRemoved() has to come between the removal and the next
        // advance(), since the stream still stands on the detached node.
        for (walk.advance(); !walk.atEnd(); walk.advance()) {
            walk.currentNode().remove();
            walk.currentRemoved();
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemoveEachChildDuringStreamWalk)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// The same over a list the parser built.
void BM_RemoveEachParsedChildDuringStreamWalk(benchmark::State& state) {
    std::string text = "<ul>";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        text += "<li/>";
    text += "</ul>";
    for (auto _ : state) {
        // Parsing is kept off the clock, so only the walk and the removals are timed, as in the
        // benchmark above.
        state.PauseTiming();
        Document doc(text, true, true);
        state.ResumeTiming();
        ElementStream walk(*doc.root());
        for (walk.advance(); !walk.atEnd(); walk.advance()) {
            walk.currentNode().remove();
            walk.currentRemoved();
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemoveEachParsedChildDuringStreamWalk)
    ->Range(10'000, 1'000'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
