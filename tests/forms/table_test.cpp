// Tables: captions, typed spans, and the cell grid with its placement rules.
#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>

namespace {

using namespace quill::dom;
using quill::dom::testing::LeakCheckedTest;

// Checks the cell grid of a table by drawing it as text. A compact row notation goes through
// rowMarkup into a parsed Fixture, cellGrid lays out the cells, and drawn or drawnRuns flattens
// the slots for comparison with the expected string. Two parameterized suites share the GridCase
// shape, one for placement rules and one for very large spans. The other tests cover how span
// attributes are read and written, which texts make the grid fail, captions, and the factories.
class TableTest : public LeakCheckedTest {};

// Markup for compact rows: rows separated by "|", cells by " ", each cell its text after
// optional attributes in braces ("{rowspan=2}a b|c"). Text starting with "<" is markup already.
std::string rowMarkup(std::string_view rows) {
    // Empty input must return here: the code below would otherwise produce a row with one cell,
    // and the table without rows could not be tested.
    if (rows.empty() || rows.front() == '<')
        return std::string(rows);
    // The cell's start tag is left open on purpose, so that attributes in braces can still be
    // added. The closing brace ends it, or the first text character when there are no braces.
    std::string out = "<tr><td";
    bool inAttributes = false;
    for (const char c : rows) {
        if (c == '{') {
            out += ' ';
            // Until the closing brace characters are copied as they are, so the space in
            // "{rowspan=2 colspan=2}" separates attributes and does not start a new cell.
            inAttributes = true;
        } else if (c == '}') {
            out += '>';
            inAttributes = false;
        } else if (inAttributes) {
            out += c;
        } else if (c == ' ') {
            out += "</td><td";
        } else if (c == '|') {
            out += "</td></tr><tr><td";
        } else {
            if (out.back() == 'd')
                out += '>';
            out += c;
        }
    }
    return out + "</td></tr>";
}

// A document holding `rows` inside one table.
struct Fixture {
    explicit Fixture(std::string_view rows)
        : doc("<html><body><table>" + rowMarkup(rows) + "</table></body></html>", false, false) {
        table = refCast<Table>(doc.querySelector("table"));
    }
    // Declared before the table because members are destroyed in reverse order: the reference is
    // let go first, then the document.
    Document doc;
    Ref<Table> table;
};

// Each row's slots by the text of their cells ("." for an empty slot), rows separated by "|".
std::string drawn(const CellGrid& grid) {
    std::string out;
    for (const auto& row : grid) {
        if (!out.empty())
            out += '|';
        std::string line;
        for (const Ref<TableCell>& cell : row) {
            if (!line.empty())
                line += ' ';
            line += cell ? cell->innerText() : ".";
        }
        out += line;
    }
    return out;
}

// The name becomes part of the test's name, so googletest needs it unique within its suite and
// made of letters, digits or underscores.
struct GridCase {
    const char* name;
    std::string_view rows;
    std::string_view grid;
};

// Uses WithParamInterface, not TestWithParam, because the leak-checking base already brings in the
// googletest fixture class.
class CellGridLayout : public LeakCheckedTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(CellGridLayout, PlacesCellsAsTheRulesSay) {
    Fixture f(GetParam().rows);
    ASSERT_TRUE(f.table);
    EXPECT_EQ(drawn(f.table->cellGrid()), GetParam().grid);
}

// In the first row of its span a cell takes the next free slots; in the rows below, a counter of
// the column spans before it in its own row decides. In "rowspanZeroStillAdvances" a is not placed
// but moves the counter by 2, so b sits in slot 0 of the first row and slot 2 of the second. In
// "rowStepOverwritesEarlierCell" b starts in slot 1, yet its counter is 0, so one row down it
// replaces a in slot 0.
const GridCase gridCases[] = {
    {"plain2x2", "a b|c d", "a b|c d"},
    {"noRows", "", ""},
    {"emptyRow", "<tr></tr>", ""},
    {"rowspanPushesNextRow", "{rowspan=2}a b|c", "a b|a c"},
    {"colspanFillsAdjacentSlots", "{colspan=3}a b|c", "a a a b|c . . ."},
    {"rowsPaddedToWidest", "<tr><td>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr><tr></tr>",
     "a . .|b c d|. . ."},
    {"rowspanCutOffBelowLastRow", "{rowspan=5}a b|c", "a b|a c"},
    {"colspanZeroNotPlaced", "{colspan=0}a b", "b"},
    {"colspanNegativeNotPlaced", "{colspan=-2}a b", "b"},
    {"rowspanZeroStillAdvances", "{rowspan=0 colspan=2}a {rowspan=2}b|c", "b . .|c . b"},
    {"textAndOtherElementsSkipped", "<tr> <td>a</td> x <span>s</span> <!-- c --> <th>b</th> </tr>",
     "a b"},
    // With k > 0 the counter decides the slot and replaces what is there.
    {"rowStepsOverwrite", "a b|{rowspan=2}c {rowspan=2}d|e", "a b .|c d .|c d e"},
    {"rowStepOverwritesEarlierCell", "{rowspan=3}a|{rowspan=2}b|c", "a .|a b|b c"},
    {"spanBothWays", "{rowspan=2 colspan=2}a b|c|d", "a a b|a a c|d . ."},
    {"nestedTableRowsIncluded", "<tr><td>a<table><tr><td>n</td></tr></table></td><td>b</td></tr>",
     "an b|n ."},
    {"emptySpanAttributesReadAsOne", "{rowspan='' colspan=''}a b", "a b"},
    {"signedSpan", "{colspan=+2}a b", "a a b"},
};

INSTANTIATE_TEST_SUITE_P(Tables, CellGridLayout, ::testing::ValuesIn(gridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableTest, CellGridOfAGivenRowsElement) {
    Fixture f("<thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr></tbody>");
    // Given an element, the grid takes only the rows inside it, so the header row is missing here
    // and the width comes from the body alone.
    EXPECT_EQ(drawn(f.table->cellGrid(f.doc.querySelector("tbody"))), "a b");
    EXPECT_EQ(drawn(f.table->cellGrid()), "h .|a b");
    // The grid holds its cells, also once the table lets them go.
    CellGrid grid = f.table->cellGrid();
    f.table->removeChildren();
    EXPECT_EQ(drawn(grid), "h .|a b");
}

TEST_F(TableTest, SpansReadStrictDecimals) {
    // Accepted are one optional sign and decimal digits within 32 bits, nothing else; leading
    // zeros do not mean octal. The last two rows are the ends of the range.
    const struct {
        std::string_view text;
        std::int32_t value;
    } good[] = {{"1", 1},
                {"2", 2},
                {"007", 7},
                {"+3", 3},
                {"-4", -4},
                {"0", 0},
                {"-0", 0},
                {"2147483647", 2147483647},
                {"-2147483648", INT32_MIN}};
    for (const auto& c : good) {
        Ref<TableCell> cell = TableCell::create(nullptr);
        cell->setAttribute("rowspan", c.text);
        cell->setAttribute("colspan", c.text);
        EXPECT_EQ(cell->rowSpan(), c.value) << c.text;
        EXPECT_EQ(cell->colSpan(), c.value) << c.text;
    }
    for (std::string_view bad : {"two", " 2", "2 ", "2px", "+", "-", "+-1", "1.5", "0x10",
                                 "2147483648", "-2147483649", "99999999999999999999"}) {
        Ref<TableCell> cell = TableCell::create(nullptr, "th");
        cell->setAttribute("rowspan", bad);
        EXPECT_THROW(cell->rowSpan(), ConversionError) << bad;
        // The failure belongs to the attribute being read: the column span was not set, so it
        // still reads as its default of 1.
        EXPECT_EQ(cell->colSpan(), 1) << bad;
    }
}

TEST_F(TableTest, ABadSpanFailsTheWholeGrid) {
    // The bad span sits in the second row, so a good first row does not lead to a partial grid.
    Fixture f("a|{rowspan=two}b");
    try {
        f.table->cellGrid();
        FAIL() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "rowspan \"two\" is not a decimal integer");
    }
}

// As drawn(), with a run of one cell over n > 1 slots written "a*n".
std::string drawnRuns(const CellGrid& grid) {
    std::string out;
    for (const auto& row : grid) {
        if (!out.empty())
            out += '|';
        std::string line;
        for (std::size_t i = 0; i < row.size();) {
            std::size_t n = 1;
            // Neighbours are compared as references, not by their text, so two cells with equal
            // text would stay two runs. Empty slots equal each other and form a run too.
            while (i + n < row.size() && row[i + n] == row[i])
                ++n;
            if (!line.empty())
                line += ' ';
            line += row[i] ? row[i]->innerText() : ".";
            if (n > 1)
                line += "*" + std::to_string(n);
            i += n;
        }
        out += line;
    }
    return out;
}

// A column span past the widest counts as the widest; a row span of any size only reaches the
// rows there are.
const GridCase largeSpanCases[] = {
    {"colspanAtTheLimit", "{colspan=1000}a b", "a*1000 b"},
    {"colspanPastTheLimit", "{colspan=1001}a b", "a*1000 b"},
    {"colspanLargest", "{colspan=2147483647}a|b", "a*1000|b .*999"},
    {"colspanMostNegative", "{colspan=-2147483648}a b", "b"},
    {"rowspanPastHtmlsLimit", "{rowspan=65535}a", "a"},
    {"rowspanLargest", "{rowspan=2147483647}a b|c", "a b|a c"},
    {"bothLargest", "{rowspan=2147483647 colspan=2147483647}a|b", "a*1000 .|a*1000 b"},
    {"rowStepsOfAClampedCell", "{colspan=5000 rowspan=3}a b|c|d", "a*1000 b|a*1000 c|a*1000 d"},
};

// Has its own suite because these grids can be 1000 slots wide and need drawnRuns to stay
// readable. In "colspanLargest" the first row is clamped to 1000 slots, so the second holds b and
// 999 empty ones.
class LargeSpans : public LeakCheckedTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(LargeSpans, AreClampedOrCutOff) {
    Fixture f(GetParam().rows);
    ASSERT_TRUE(f.table);
    EXPECT_EQ(drawnRuns(f.table->cellGrid()), GetParam().grid);
}

INSTANTIATE_TEST_SUITE_P(Tables, LargeSpans, ::testing::ValuesIn(largeSpanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableTest, SpansThatAreNotDecimalIntegersStillFailTheGrid) {
    // Clamping applies only to values that fit 32 bits: 2147483647 counts as 1000, while
    // 2147483648 fails while being read. The two messages tell bad syntax from a number that is
    // too large or too small.
    const struct {
        std::string_view rows;
        std::string_view message;
    } cases[] = {
        {"{colspan=1e3}a", "colspan \"1e3\" is not a decimal integer"},
        {"{colspan=2147483648}a", "colspan \"2147483648\" is out of the 32-bit range"},
        {"{rowspan=99999999999}a", "rowspan \"99999999999\" is out of the 32-bit range"},
        {"{rowspan=-2147483649}a", "rowspan \"-2147483649\" is out of the 32-bit range"},
    };
    for (const auto& c : cases) {
        Fixture f(c.rows);
        try {
            f.table->cellGrid();
            ADD_FAILURE() << "no failure for " << c.rows;
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(TableTest, WritingSpansStoresDecimalText) {
    Ref<TableCell> cell = TableCell::create(nullptr);
    EXPECT_EQ(cell->rowSpan(), 1);
    EXPECT_EQ(cell->colSpan(), 1);
    // Called with an argument, the method writes the attribute and returns the value. Negative
    // spans are stored as given; it is the grid that does not place them.
    EXPECT_EQ(cell->rowSpan(2), 2);
    EXPECT_EQ(cell->colSpan(-15), -15);
    EXPECT_EQ(cell->getAttribute("rowspan"), "2");
    EXPECT_EQ(cell->getAttribute("colspan"), "-15");
    EXPECT_EQ(cell->outerHTML(), "<td rowspan=\"2\" colspan=\"-15\"></td>");
    // The lowest value is worth its own check because its magnitude, 2147483648, does not fit a
    // 32-bit signed integer, so negating it first would overflow.
    cell->rowSpan(INT32_MIN);
    EXPECT_EQ(cell->getAttribute("rowspan"), "-2147483648");
    EXPECT_EQ(cell->rowSpan(), INT32_MIN);
}

TEST_F(TableTest, CaptionIsFoundOrAppended) {
    Fixture withCaption("<caption>Old</caption><tr><td>a</td></tr>");
    EXPECT_EQ(withCaption.table->captionText(), "Old");
    // Compares addresses: the existing caption itself must come back, not a copy or a second one.
    EXPECT_EQ(&withCaption.table->createCaption(), withCaption.doc.querySelector("caption").get());

    Fixture without("a");
    // Reading the text is not free of effects: a table without a caption gets an empty one
    // appended, which the lines below find as its last child.
    EXPECT_EQ(without.table->captionText(), "");
    Element* last = without.table->lastChild();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->tagName(), "caption");
    EXPECT_EQ(last->childNodes().size(), 0u);
    EXPECT_TRUE(last->ownerDocument() == without.doc);
    EXPECT_EQ(&without.table->createCaption(), last);
    without.table->captionText("New <one>");
    EXPECT_EQ(without.table->captionText(), "New <one>");
    EXPECT_EQ(last->outerHTML(), "<caption>New &lt;one&gt;</caption>");
    // Setting the text replaces the content, so one text node remains, and its angle brackets are
    // text rather than markup.
    EXPECT_EQ(last->childNodes().size(), 1u);
    EXPECT_EQ(without.doc.querySelectorAll("caption").size(), 1u);
}

TEST_F(TableTest, FactoriesMakeTheTableClasses) {
    Document doc;
    Ref<Table> table = Table::create(&doc);
    Ref<TableRow> row = TableRow::create(&doc);
    Ref<TableCell> th = TableCell::create(&doc, "th");
    EXPECT_EQ(table->tagName(), "table");
    EXPECT_EQ(row->tagName(), "tr");
    EXPECT_EQ(th->tagName(), "th");
    EXPECT_TRUE(th->ownerDocument() == doc);
    EXPECT_FALSE(TableCell::create(nullptr)->ownerDocument());
    // The tag name is checked on creation, so a cell cannot be made under the name of a row.
    EXPECT_THROW(TableCell::create(&doc, "tr"), Error);
    // A table put together by hand must give the same grid as a parsed one, without any parsing
    // step having prepared it.
    table->appendChild(row);
    row->appendChild(th);
    th->appendTextNode("h");
    EXPECT_EQ(drawn(table->cellGrid()), "h");
}

} // namespace
