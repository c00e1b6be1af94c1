// Selector queries and the tag-name search on a KML-shaped document of about 10 MB.
//
// The tree is built by hand in the shape bench/genkml.py writes (nested folders of placemarks,
// each with name, description, styleUrl and a point, white-space text between elements as a
// parser keeps it): about 170,000 elements. Set QUILL_BENCH_KML to a KML file to run the same
// queries on that file parsed, as the "Parsed" variants.
#include <quill/dom.hpp>

#include "node_access.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quill::dom;

class KmlBuilder {
public:
    explicit KmlBuilder(const Document& doc)
        : doc_(doc) {}

    // A kml root holding one Document with folders until about `elements` elements exist.
    Ref<Element> build(std::size_t elements) {
        target_ = elements;
        Ref<Element> kml = doc_.createElement("kml");
        kml->setAttribute("xmlns", "http://www.opengis.net/kml/2.2");
        Element& document = add(*kml, "Document", 1);
        text(add(document, "name", 2), "Benchmark");
        add(document, "Style", 2).setAttribute("id", "s1");
        while (count_ < target_)
            folder(document, 2);
        space(document, 1);
        space(*kml, 0);
        return kml;
    }

private:
    void folder(Element& parent, int depth) {
        Element& f = add(parent, "Folder", depth);
        text(add(f, "name", depth + 1), "Folder " + std::to_string(++folders_));
        const int children = 2 + static_cast<int>(random_() % 30);
        const double subfolder = depth < 7 ? 0.22 - 0.03 * (depth - 2) : 0.0;
        for (int i = 0; i < children && count_ < target_; ++i) {
            if (std::uniform_real_distribution<>(0, 1)(random_) < subfolder)
                folder(f, depth + 1);
            else
                placemark(f, depth + 1);
        }
        space(f, depth);
    }

    void placemark(Element& parent, int depth) {
        Element& p = add(parent, "Placemark", depth);
        // Every tenth placemark has an id: "p0", "p10", ...
        if (placemarks_ % 10 == 0)
            p.setAttribute("id", "p" + std::to_string(placemarks_));
        text(add(p, "name", depth + 1), "Placemark " + std::to_string(placemarks_++));
        text(add(p, "description", depth + 1), "<p>Near the <b>square</b></p>");
        text(add(p, "styleUrl", depth + 1), "#s1");
        Element& point = add(p, "Point", depth + 1);
        text(add(point, "coordinates", depth + 2), "-146.210549,-80.180929,0");
        space(point, depth + 1);
        space(p, depth);
    }

    Element& add(Element& parent, std::string_view tag, int depth) {
        space(parent, depth);
        ++count_;
        return parent.appendChild(doc_.createElement(tag));
    }
    void space(Element& parent, int depth) {
        parent.appendChild(doc_.createTextNode("\n" + std::string(2 * depth, ' ')));
    }
    void text(Element& element, const std::string& value) {
        element.appendChild(doc_.createTextNode(value));
    }

    Document doc_;
    std::mt19937 random_{1};
    std::size_t target_ = 0;
    std::size_t count_ = 0;
    int folders_ = 0;
    int placemarks_ = 0;
};

struct Corpus {
    Document doc;
    Ref<Element> root;
};

const Corpus& built() {
    static const std::unique_ptr<Corpus> corpus = [] {
        auto c = std::make_unique<Corpus>();
        c->root = KmlBuilder(c->doc).build(170'000);
        detail::NodeAccess::data(c->doc)->setRoot(c->root.get());
        return c;
    }();
    return *corpus;
}

// The parsed file named by QUILL_BENCH_KML, or null.
const Corpus* parsed() {
    static const std::unique_ptr<Corpus> corpus = []() -> std::unique_ptr<Corpus> {
        const char* path = std::getenv("QUILL_BENCH_KML");
        if (!path)
            return nullptr;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto c = std::make_unique<Corpus>();
        c->doc = Document(text.str(), true, true);
        c->root = Ref<Element>(c->doc.root());
        return c;
    }();
    return corpus.get();
}

const Corpus* corpusFor(benchmark::State& state, bool fromFile) {
    const Corpus* c = fromFile ? parsed() : &built();
    if (!c)
        state.SkipWithError("set QUILL_BENCH_KML to a KML file");
    return c;
}

const char* const selectors[] = {
    "Placemark",                     // one tag step: the common case
    "Folder > name",                 // child step
    "Folder name",                   // descendant step below nested matches
    "Placemark[id]",                 // attribute presence
    "#p1000",                        // id test on every element
    "Point < Placemark ~ Folder",    // parent and later-sibling steps
    "Folder:first-child, name:empty" // a list with position and content tests
};

void BM_QuerySelectorAll(benchmark::State& state, bool fromFile) {
    const Corpus* c = corpusFor(state, fromFile);
    if (!c)
        return;
    const char* selector = selectors[state.range(0)];
    state.SetLabel(selector);
    std::size_t found = 0;
    for (auto _ : state) {
        NodeList result = c->root->querySelectorAll(selector);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_QuerySelectorAll, Built, false)
    ->DenseRange(0, std::size(selectors) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuerySelectorAll, Parsed, true)
    ->DenseRange(0, std::size(selectors) - 1)
    ->Unit(benchmark::kMillisecond);

// The standard CSS engine on the selectors the dialect also reads (the first six, comparable
// with BM_QuerySelectorAll's 0-4 and 6) and on two it alone reads.
const char* const cssSelectors[] = {
    "Placemark",
    "Folder > name",
    "Folder name",
    "Placemark[id]",
    "#p1000",
    "Folder:first-child, name:empty",
    "Placemark:nth-child(2n+1) > name",
    "Folder:has(> Placemark[id])",
};

void BM_CssQuerySelectorAll(benchmark::State& state, bool fromFile) {
    const Corpus* c = corpusFor(state, fromFile);
    if (!c)
        return;
    const char* selector = cssSelectors[state.range(0)];
    state.SetLabel(selector);
    std::size_t found = 0;
    for (auto _ : state) {
        NodeList result = css::querySelectorAll(*c->root, selector);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_CssQuerySelectorAll, Built, false)
    ->DenseRange(0, std::size(cssSelectors) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CssQuerySelectorAll, Parsed, true)
    ->DenseRange(0, std::size(cssSelectors) - 1)
    ->Unit(benchmark::kMillisecond);

// The driver's two lookups.
void BM_GetElementsByTagName(benchmark::State& state, bool fromFile) {
    const Corpus* c = corpusFor(state, fromFile);
    if (!c)
        return;
    std::size_t found = 0;
    for (auto _ : state) {
        NodeList result = c->doc.getElementsByTagName("Folder");
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_GetElementsByTagName, Built, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetElementsByTagName, Parsed, true)->Unit(benchmark::kMillisecond);

void BM_RequireFirstMatch(benchmark::State& state, bool fromFile) {
    const Corpus* c = corpusFor(state, fromFile);
    if (!c)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(&c->root->requireFirstMatch("Document"));
}
BENCHMARK_CAPTURE(BM_RequireFirstMatch, Built, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RequireFirstMatch, Parsed, true)->Unit(benchmark::kMillisecond);

} // namespace
