// Form data, cell grids and link queries at sizes where a quadratic step would show: the time per
// field, cell or parameter should stay flat as the count grows.
#include <quill/dom.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quill::dom;

// Each benchmark builds its form, table or link once, before the loop, from a count given by
// state.range(0), so that only the call under test is timed. Items processed are the rounds times
// the number of fields, cells or parameters, which makes the rates comparable between sizes that
// grow tenfold.
std::string formMarkup(std::size_t fields) {
    std::string markup = "<html><body><form>";
    for (std::size_t i = 0; i < fields; ++i) {
        // Names start again after about half the fields: 100 fields share 51 names, so fields 0
        // and 51 are both f0, and both are checked radio buttons.
        const std::string name = "f" + std::to_string(i % (fields / 2 + 1));
        markup += i % 3 ? "<input name=" + name + " value='v " + std::to_string(i) + "'>"
                        : "<input type=radio name=" + name + " value=r checked>";
    }
    return markup + "</form></body></html>";
}

void encodedFormData(benchmark::State& state) {
    const auto fields = static_cast<std::size_t>(state.range(0));
    Document doc(formMarkup(fields), false, false);
    Ref<Form> form = refCast<Form>(doc.querySelector("form"));
    for (auto _ : state)
        benchmark::DoNotOptimize(form->encodedFormData());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(encodedFormData)->RangeMultiplier(10)->Range(100, 100000);

std::string tableMarkup(std::size_t rows) {
    std::string markup = "<html><body><table>";
    for (std::size_t r = 0; r < rows; ++r) {
        markup += "<tr>";
        // The rowspan test comes first, so a sum of 35 gives a tall cell. In row 0 cells 5, 10 and
        // 15 are double, making 23 columns, and cells 0, 7 and 14 take up slots in the next two
        // rows.
        for (int c = 0; c < 20; ++c)
            markup += (r + c) % 7 == 0   ? "<td rowspan=3>x</td>"
                      : (r + c) % 5 == 0 ? "<td colspan=2>y</td>"
                                         : "<td>z</td>";
        markup += "</tr>";
    }
    return markup + "</table></body></html>";
}

void cellGrid(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    Document doc(tableMarkup(rows), false, false);
    Ref<Table> table = refCast<Table>(doc.querySelector("table"));
    for (auto _ : state)
        benchmark::DoNotOptimize(table->cellGrid());
    state.SetItemsProcessed(state.iterations() * state.range(0) * 20);
}
BENCHMARK(cellGrid)->RangeMultiplier(10)->Range(10, 10000);

// One wide row: the first-free-slot search must not rescan the row for every cell.
void cellGridWideRow(benchmark::State& state) {
    std::string markup = "<html><body><table><tr>";
    // Each cell takes three columns. Searching from column 0 for every cell would pass 14850 taken
    // slots for 100 cells and about 15 billion for 100000.
    for (int c = 0; c < state.range(0); ++c)
        markup += "<td colspan=3>w</td>";
    Document doc(markup + "</tr></table></body></html>", false, false);
    Ref<Table> table = refCast<Table>(doc.querySelector("table"));
    for (auto _ : state)
        benchmark::DoNotOptimize(table->cellGrid());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(cellGridWideRow)->RangeMultiplier(10)->Range(100, 100000);

void setQueryParameter(benchmark::State& state) {
    std::string href = "page.html?";
    for (int i = 0; i < state.range(0); ++i)
        href += "p" + std::to_string(i) + "=v%20" + std::to_string(i) + "&";
    href += "last=1#top";
    Ref<Link> link = Link::create(href, "x");
    // The link keeps its state between rounds, so after the first call p1 already has the new
    // value.
    for (auto _ : state)
        link->setQueryParameter("p1", "changed value");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(setQueryParameter)->RangeMultiplier(10)->Range(10, 100000);

} // namespace
