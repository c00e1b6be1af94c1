// Element stream walks over large trees.
#include <quill/dom.hpp>

#include "node_access.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace quill::dom;
using detail::NodeAccess;

// Builds trees directly through NodeAccess and times how fast element streams walk them. The tree
// builders run before the timed loops, so the figures cover only the walk. One benchmark walks a
// wide tree, one a single long chain and one a lone element. Their item counts are nodes visited,
// so the reported rates can be compared across the shapes.
Element& add(Element& parent, const char* tag) {
    Element* e =
        NodeAccess::createElement(NodeAccess::region(parent), tag, NodeAccess::owner(parent));
    NodeAccess::insertChildAt(parent, NodeAccess::childCount(parent), *e);
    NodeAccess::setParent(*e, &parent);
    return *e;
}

// A KML-like tree: `folders` folders of 100 placemarks, each with a name holding a text node.
std::size_t buildWide(Element& root, int folders) {
    // Starts at 1 for the root. Each folder then adds 1 + 100 * 4 = 401 nodes, so 10 folders give
    // 4011.
    std::size_t nodes = 1;
    for (int f = 0; f < folders; ++f) {
        Element& folder = add(root, "Folder");
        ++nodes;
        for (int p = 0; p < 100; ++p) {
            Element& placemark = add(folder, "Placemark");
            Element& name = add(placemark, "name");
            Element* text =
                NodeAccess::createText(NodeAccess::region(name), "n", NodeAccess::owner(name));
            // The text node needs the same two linking steps as add(): into the child list, then
            // back to its parent. Index 0 is the end here, as the name has no children yet.
            NodeAccess::insertChildAt(name, 0, *text);
            NodeAccess::setParent(*text, &name);
            add(placemark, "Point");
            nodes += 4;
        }
    }
    return nodes;
}

void BM_WalkWideTree(benchmark::State& state) {
    Document doc;
    Ref<Element> root = doc.createElement("Document");
    const std::size_t nodes = buildWide(*root, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t seen = 0;
        for (Element& n : root->subtree())
            benchmark::DoNotOptimize(seen += n.tagName().size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nodes));
}
BENCHMARK(BM_WalkWideTree)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WalkDeepChain(benchmark::State& state) {
    Document doc;
    Ref<Element> root = doc.createElement("n");
    Element* last = root.get();
    const auto depth = static_cast<std::size_t>(state.range(0));
    // Starts at 1 because the root already counts as one level: a depth of 1000 takes 999 calls
    // and makes 1000 nodes.
    for (std::size_t i = 1; i < depth; ++i)
        last = &add(*last, "n");
    for (auto _ : state) {
        std::size_t seen = 0;
        for (ElementStream s(*root); !s.atEnd(); s.advance())
            ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * depth));
}
BENCHMARK(BM_WalkDeepChain)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The fixed cost of one stream, as paid by every query on a small subtree.
void BM_WalkSingleNode(benchmark::State& state) {
    Ref<Element> leaf = Element::create("br");
    for (auto _ : state) {
        std::size_t seen = 0;
        for (ElementStream s(*leaf); !s.atEnd(); s.advance())
            ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WalkSingleNode);

} // namespace
