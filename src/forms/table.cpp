/*
 * Creates tables, rows and cells, handles captions and cell spans, and lays a table out as a
 * rectangular grid. Spans are kept as attribute text, parsed strictly on each read. cellGrid goes
 * through the rows from top to bottom and enters each cell in every slot it covers, also in rows
 * still to come, so a later row finds those slots taken and puts its own cells after them. Short
 * rows are then filled up with empty handles.
 */
#include "node_access.hpp"

#include "quill/dom/document.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/forms.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// A node of the class `create(tagName)` makes, owned by `ownerDocument` or detached.
template <class T>
Ref<T> createOwned(const Document* ownerDocument, std::string_view tagName) {
    // The class made depends on the tag name alone, so T must be the class belonging to tagName;
    // the static_cast below does not check it.
    if (!ownerDocument)
        return refCast<T>(Element::create(tagName));
    detail::DocumentData* d = NodeAccess::data(*ownerDocument);
    return Ref<T>(static_cast<T*>(NodeAccess::createElement(*d->region, tagName, d)));
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Parses a span as a signed 32-bit integer. A missing or empty attribute means 1, "+3" gives 3 and
// "-2" gives -2; a lone sign, a space or other text throws ConversionError.
std::int32_t spanOf(const Element& cell, std::string_view attribute) {
    const std::optional<std::string_view> text = cell.getAttribute(attribute);
    if (!text || text->empty())
        return 1;
    std::string_view digits = *text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ConversionError(std::string(attribute) + " " + quoted(*text) +
                              " is not a decimal integer");
    // Accumulate downwards so that the most negative value fits.
    std::int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 - (c - '0');
        // Checking after each digit stops long inputs before the 64-bit value can overflow.
        if (value < INT32_MIN)
            throw ConversionError(std::string(attribute) + " " + quoted(*text) +
                                  " is out of the 32-bit range");
    }
    if (!negative) {
        value = -value;
        // "2147483648" passes the check in the loop, since its negative fits, and is caught here
        // once the sign is turned; "-2147483648" is accepted.
        if (value > INT32_MAX)
            throw ConversionError(std::string(attribute) + " " + quoted(*text) +
                                  " is out of the 32-bit range");
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t writeSpan(Element& cell, std::string_view attribute, std::int32_t value) {
    cell.setAttribute(attribute, std::to_string(value));
    return value;
}

// One grid row under construction. Slots are only ever filled, never emptied, so the index of the
// first free slot only moves forward.
struct GridRow {
    std::vector<TableCell*> slots;
    std::size_t firstFree = 0;

    // Puts the cell at the fixed index if there is one, replacing what is there, and otherwise
    // into the first free slot.
    void place(TableCell* cell, std::optional<std::size_t> fixed) {
        std::size_t p;
        if (fixed) {
            p = *fixed;
        } else {
            while (firstFree < slots.size() && slots[firstFree])
                ++firstFree;
            p = firstFree;
        }
        if (p < slots.size())
            slots[p] = cell;
        else {
            // Fills the gap up to p with null slots, which later cells without a fixed index can
            // still take.
            slots.resize(p);
            slots.push_back(cell);
        }
    }
};

} // namespace

Ref<Table> Table::create(const Document* ownerDocument) {
    return createOwned<Table>(ownerDocument, "table");
}

Ref<TableRow> TableRow::create(const Document* ownerDocument) {
    return createOwned<TableRow>(ownerDocument, "tr");
}

Ref<TableCell> TableCell::create(const Document* ownerDocument, std::string_view tagName) {
    // Other names are refused before createOwned, whose cast needs an element of the cell class.
    if (tagName != "td" && tagName != "th")
        throw Error("a table cell is named \"td\" or \"th\", not " + quoted(tagName));
    return createOwned<TableCell>(ownerDocument, tagName);
}

// Returns the first caption among the direct children and appends one only when there is none, so
// repeated calls give the same element.
Element& Table::createCaption() {
    for (Element& child : children())
        if (child.tagName() == "caption")
            return child;
    return appendChild(Element::create("caption"));
}

std::string Table::captionText() {
    // Even reading the text adds an empty caption to a table that has none.
    return createCaption().innerText();
}

void Table::captionText(std::string_view text) {
    createCaption().innerText(text);
}

std::int32_t TableCell::rowSpan() const {
    return spanOf(*this, "rowspan");
}
std::int32_t TableCell::colSpan() const {
    return spanOf(*this, "colspan");
}
// Stores the value without a range check; zero and negative spans take effect in cellGrid, where
// such a cell gets no slot.
std::int32_t TableCell::rowSpan(std::int32_t value) {
    return writeSpan(*this, "rowspan", value);
}
std::int32_t TableCell::colSpan(std::int32_t value) {
    return writeSpan(*this, "colspan", value);
}

CellGrid Table::cellGrid(const Ref<Element>& rows) {
    // Without `rows` the table itself is searched for its rows.
    const NodeList rowList =
        (rows ? *rows : static_cast<Element&>(*this)).getElementsByTagName("tr");
    const std::size_t rowCount = rowList.size();
    std::vector<GridRow> grid(rowCount);
    std::size_t width = 0;
    for (std::size_t i = 0; i < rowCount; ++i) {
        std::size_t position = 0;
        for (Element& child : rowList[i].children()) {
            // Skips text and other nodes; the cast below is valid only for nodes of the cell kind.
            if (NodeAccess::kind(child) != NodeAccess::Kind::cell)
                continue;
            auto& cell = static_cast<TableCell&>(child);
            // A wider column span counts as the widest, which bounds the grid; a row span
            // needs no bound, as row steps past the last row place nothing.
            const std::int32_t colSpan = std::min(cell.colSpan(), maxColSpan);
            const std::int32_t rowSpan = cell.rowSpan();
            // Cuts the span at the last row: with 3 rows, a span of 5 in row 1 gives 2 steps. Zero
            // or less gives none.
            const std::size_t rowSteps =
                rowSpan > 0 ? std::min<std::size_t>(std::size_t(rowSpan), rowCount - i) : 0;
            for (std::int32_t j = 0; j < colSpan; ++j) {
                // The cell's own row takes the first free slot, and the rows below take the column
                // counted in `position`. If row 0 holds A with a row span of 2 and then B, A also
                // lands in slot 0 of row 1, so the first cell C of row 1 goes to slot 1.
                for (std::size_t k = 0; k < rowSteps; ++k)
                    grid[i + k].place(&cell,
                                      k == 0 ? std::nullopt : std::optional<std::size_t>(position));
                ++position;
            }
        }
        // Row i is final here, because later rows write only to themselves and to rows below them.
        width = std::max(width, grid[i].slots.size());
    }
    CellGrid out(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) {
        out[i].reserve(width);
        for (TableCell* cell : grid[i].slots)
            out[i].emplace_back(cell);
        // Makes every row as wide as the widest, so callers can index any column in any row;
        // unfilled slots hold empty handles.
        out[i].resize(width);
    }
    return out;
}

} // namespace quill::dom
