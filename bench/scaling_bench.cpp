// Inputs shaped to make a careless parser, matcher or listing quadratic, each at 100 KB, 1 MB and
// 10 MB. Time per byte (the bytes_per_second column) must stay flat across the three sizes, and
// the fitted complexity must come out as N (or N log N).
#include "name_text.hpp"

#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace quill::dom;

// `head`, then `unit` until the text holds `size` bytes, then `tail`.
std::string repeated(std::string_view head, std::string_view unit, std::string_view tail,
                     std::size_t size) {
    std::string out(head);
    out.reserve(size + unit.size() + tail.size());
    while (out.size() < size)
        out += unit;
    out += tail;
    return out;
}

void finish(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetComplexityN(static_cast<std::int64_t>(bytes));
}

// Loads `text` loosely (case-insensitively unless `caseSensitive`), with a mutation observer
// registered when `observed`. The copy of the text is made outside the timing.
void parseLoose(benchmark::State& state, const std::string& text, bool observed,
                bool caseSensitive = false) {
    std::size_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        {
            Document doc;
            if (observed)
                doc.mutationObservers().push_back([&](const DomMutationEvent&) { ++events; });
            state.ResumeTiming();
            doc.parse(std::move(copy), caseSensitive, false, "UTF-8");
            benchmark::DoNotOptimize(doc.root());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(events);
    finish(state, text.size());
}

std::size_t size(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Complexity();
}

// End tags of an element that is closed already: not open, but made before the open element
// that receives them, so none of them can be inside it.
void BM_LooseStrayEndTagsAfterClosed(benchmark::State& state) {
    parseLoose(state, repeated("<r><b></b><d>", "</b>", "", size(state)), false);
}
BENCHMARK(BM_LooseStrayEndTagsAfterClosed)->Apply(sizes);

// With an observer the tree is built node by node and reported as it grows.
void BM_LooseStrayEndTagsObserved(benchmark::State& state) {
    parseLoose(state, repeated("<r><b></b><d>", "</b></x>", "", size(state)), true);
}
BENCHMARK(BM_LooseStrayEndTagsObserved)->Apply(sizes);

// "ho" and "x" fell into one slot of a 1024-slot name summary: a stray "</x>" looked like it
// might name the "ho" made earlier.
void BM_LooseStrayEndTagsCollidingName(benchmark::State& state) {
    parseLoose(state, repeated("<r><ho></ho><d>", "</x>", "", size(state)), false);
}
BENCHMARK(BM_LooseStrayEndTagsCollidingName)->Apply(sizes);

// The same end tag while many elements of a colliding name are open around it.
void BM_LooseStrayEndTagsUnderCollidingOpenNames(benchmark::State& state) {
    const std::string text = repeated("<r>", "<ho>", "", size(state) / 2);
    parseLoose(state, repeated(text + "<d>", "</x>", "", size(state)), false);
}
BENCHMARK(BM_LooseStrayEndTagsUnderCollidingOpenNames)->Apply(sizes);

// Paragraph repair moves every inner paragraph to the same place after the outer one.
void BM_LooseNestedParagraphs(benchmark::State& state) {
    parseLoose(state, repeated("<html><body><p>", "<p>a</p>", "", size(state)), false);
}
BENCHMARK(BM_LooseNestedParagraphs)->Apply(sizes);

void BM_LooseNestedParagraphsObserved(benchmark::State& state) {
    parseLoose(state, repeated("<html><body><p>", "<p>a</p>", "", size(state)), true);
}
BENCHMARK(BM_LooseNestedParagraphsObserved)->Apply(sizes);

// Paragraphs inside paragraphs inside paragraphs: each moves up once per level.
void BM_LooseParagraphChain(benchmark::State& state) {
    parseLoose(state, repeated("<html><body>", "<p>a", "", size(state)), false);
}
BENCHMARK(BM_LooseParagraphChain)->Apply(sizes);

void BM_LooseParagraphChainObserved(benchmark::State& state) {
    parseLoose(state, repeated("<html><body>", "<p>a", "", size(state)), true);
}
BENCHMARK(BM_LooseParagraphChainObserved)->Apply(sizes);

// A case-insensitive load takes an upper-case closing only when no lower-case one follows.
void BM_ScriptsClosedInUpperCase(benchmark::State& state) {
    parseLoose(state,
               repeated("<r>", "<script>a<b</SCRIPT><style>p{}</STYLE>", "</r>", size(state)),
               false);
}
BENCHMARK(BM_ScriptsClosedInUpperCase)->Apply(sizes);

// Elements between long runs of text nodes (text split by comments): the first and last element
// child lie far from the ends of the list.
const std::string& textRunTree(std::size_t bytes) {
    static std::string text;
    static std::size_t madeFor = 0;
    if (madeFor != bytes) {
        const std::string run = repeated("", "t<!---->", "", bytes / 4);
        text = repeated("<r>" + run, "<i></i>t<!---->", run + "</r>", bytes);
        madeFor = bytes;
    }
    return text;
}

void queryTextRuns(benchmark::State& state, std::string_view selector, bool all) {
    const std::string& text = textRunTree(size(state));
    const Document doc(std::string(text), true, true);
    std::size_t found = 0;
    for (auto _ : state) {
        if (all)
            found = doc.querySelectorAll(selector).size();
        else
            found = doc.querySelector(selector) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    finish(state, text.size());
}

void BM_FirstChildOverTextRuns(benchmark::State& state) {
    queryTextRuns(state, "i:first-child", true);
}
BENCHMARK(BM_FirstChildOverTextRuns)->Apply(sizes);

void BM_LastChildOverTextRuns(benchmark::State& state) {
    queryTextRuns(state, "i:last-child", true);
}
BENCHMARK(BM_LastChildOverTextRuns)->Apply(sizes);

void BM_OnlyChildOverTextRuns(benchmark::State& state) {
    queryTextRuns(state, ":only-child", true);
}
BENCHMARK(BM_OnlyChildOverTextRuns)->Apply(sizes);

// querySelector's one-step walk, which stops at the first match: here there is none until the end.
void BM_FirstLastChildMatchOverTextRuns(benchmark::State& state) {
    queryTextRuns(state, "i:last-child", false);
}
BENCHMARK(BM_FirstLastChildMatchOverTextRuns)->Apply(sizes);

// The folder listing of kmlfolders on folders whose names hold the next folder, D deep, with the
// text at the bottom: every name's text is that one text, but it lies D levels down.
void BM_KmlFoldersNamesHoldingFolders(benchmark::State& state) {
    const std::string open = "<Folder><name>";
    const std::string close = "</name></Folder>";
    const std::size_t depth = size(state) / (open.size() + close.size());
    std::string text = "<kml><Document>";
    text.reserve(size(state) + 64);
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "deep";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    text += "</Document></kml>";
    std::size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        const Document document(std::move(copy), true, true);
        Element& root = *document.root();
        root.requireFirstMatch("Document");
        kmlfolders::NameTexts names;
        written = 0;
        for (Element& folder : document.getElementsByTagName("Folder"))
            for (Element& child : folder.childNodes())
                if (child.tagName() == "name")
                    names.forEachPiece(child,
                                       [&](std::string_view piece) { written += piece.size(); });
        benchmark::DoNotOptimize(written);
    }
    state.counters["output_bytes"] = static_cast<double>(written);
    finish(state, text.size());
}
BENCHMARK(BM_KmlFoldersNamesHoldingFolders)->Apply(sizes);

} // namespace

namespace {

// The reference: a shape no step of loading can make quadratic (sibling elements with text), for
// the cost of memory per byte at each size.
void BM_LoosePlainSiblings(benchmark::State& state) {
    parseLoose(state, repeated("<html><body>", "<i>a</i>", "", size(state)), false);
}
BENCHMARK(BM_LoosePlainSiblings)->Apply(sizes);

} // namespace
