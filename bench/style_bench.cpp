// Style sheet reading and application, declaration reading and writing, and event dispatch, on
// generated inputs: a sheet of rules in the shapes real sheets use (type, class and descendant
// selectors, comments, shorthands, an at-rule) and a page of nested sections.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quill::dom;

// Generates sheets, pages and declaration lists as text and times reading, applying and writing
// them, along with dispatching an event down a deep chain. The inputs depend only on the benchmark
// argument, so repeated runs do the same work. Text and trees are prepared before the loop or with
// the timer paused.
std::string sheetText(int rules) {
    static const char* const selectors[] = {"p", ".note", "div p", "h2, h3", "ul > li", "#main a"};
    std::string text = "@import url(base.css);\n";
    for (int i = 0; i < rules; ++i) {
        text += "/* rule " + std::to_string(i) + " */\n";
        text += selectors[i % 6];
        // The colour number stays within 100 to 999, so it is always three digits long: rule 905
        // gets #105. The margin cycles through 0 to 6.
        text += " {\n  color: #" + std::to_string(100 + i % 900) + ";\n  margin: 0 " +
                std::to_string(i % 7) + "px;\n  border: 1px solid red;\n  font-size: 1em;\n}\n";
        // True for rule 0 as well, so 100 rules carry two of these blocks and 1000 carry twenty.
        if (i % 50 == 0)
            text += "@media print { p { color: black } }\n";
    }
    return text;
}

std::string pageText(int sections) {
    std::string text = "<html><body><div id=main>";
    for (int i = 0; i < sections; ++i)
        text += "<div class=section><h2>Title</h2><p class=note style='color: blue'>Text <a "
                "href=x>link</a></p><ul><li>one</li><li>two</li></ul></div>";
    return text + "</div></body></html>";
}

void BM_ReadSheet(benchmark::State& state) {
    const std::string text = sheetText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StyleSheet sheet(text);
        benchmark::DoNotOptimize(sheet.cssRules().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSheet)->Arg(100)->Arg(1000);

// Applying includes building each selected element's resolved style once.
void BM_ApplySheet(benchmark::State& state) {
    const StyleSheet sheet(sheetText(60));
    const std::string page = pageText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each pass needs a page that no sheet has been applied to yet, and parsing it must not
        // count, so the timer stops meanwhile.
        state.PauseTiming();
        const Document doc(page, false, false);
        state.ResumeTiming();
        sheet.applyTo(doc);
    }
}
BENCHMARK(BM_ApplySheet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteDeclarations(benchmark::State& state) {
    std::string text;
    // Every fourth declaration is followed by a shorthand: a count of 10 adds three, after 0, 4
    // and 8.
    for (int i = 0; i < state.range(0); ++i)
        text += "prop-" + std::to_string(i) + ": value " + std::to_string(i) + " !important; " +
                (i % 4 == 0 ? "padding: 1px 2px 3px; " : "");
    for (auto _ : state) {
        const CssStyle style("", text);
        benchmark::DoNotOptimize(style.toString());
    }
}
BENCHMARK(BM_ReadAndWriteDeclarations)->Arg(10)->Arg(1000);

void BM_Propagate(benchmark::State& state) {
    Document doc;
    Ref<Element> top = doc.createElement("div");
    Ref<Element> target = top;
    int calls = 0;
    for (int i = 0; i < state.range(0); ++i) {
        Ref<Element> child = doc.createElement("div");
        target->appendChild(child);
        // The handler goes on the parent before target moves down, so the deepest element has
        // none. With 10 levels, handlers are added at i = 0, 4 and 8; those at 0 and 8 capture and
        // the one at 4 bubbles.
        if (i % 4 == 0)
            target->addEventListener(
                "click", [&](Element&, Event&) { ++calls; }, i % 8 == 0);
        target = child;
    }
    for (auto _ : state) {
        Event click("click", target);
        click.propagate();
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_Propagate)->Arg(10)->Arg(1000);

} // namespace
