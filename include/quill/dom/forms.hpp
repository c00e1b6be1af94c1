/// @file
/// The element classes with operations of their own: Form ("form"), Table ("table"), TableRow
/// ("tr"), TableCell ("td", "th") and Link ("a"), and the URI-component codec they share.
///
/// The element factories (Element::create, Document::createElement, the parser) make these classes
/// by exact tag name; refCast<Form>(element) views an element as one. Lifetimes follow ref.hpp.
/// Single-threaded.
#pragma once

#include "quill/export.hpp"

#include "quill/dom/node.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::dom {

/// The URI-component encoding of `text` (its UTF-8 bytes): every byte other than an ASCII letter,
/// digit or one of - _ . ! ~ * ' ( ) becomes "%" and two upper-case hex digits. Never throws
/// (but std::bad_alloc).
QUILL_API std::string encodeURIComponent(std::string_view text);
/// Replaces every "%" and two hex digits by that byte; "+" stays "+". Throws UriError("URI
/// error") for a "%" without two hex digits after it and for escapes that decode to ill-formed
/// UTF-8 (a lone or stray byte, an overlong form, a surrogate, a code point past U+10FFFF).
/// Unescaped bytes are kept as they are.
QUILL_API std::string decodeURIComponent(std::string_view text);

/// The parameters of a query: names mapped to values, each name at most once, kept in the order
/// in which names were first added.
class QUILL_API QueryParameters {
public:
    /// A name and its value.
    using Entry = std::pair<std::string, std::string>;
    /// Iterates the entries in order.
    using const_iterator = std::vector<Entry>::const_iterator;

    QueryParameters() = default;
    /// The entries in order; a repeated name replaces the earlier value and keeps its place.
    QueryParameters(std::initializer_list<Entry> entries);

    /// The value of `name`, or none when absent. Valid until the parameters change.
    std::optional<std::string_view> get(std::string_view name) const;
    /// Whether `name` is present.
    bool contains(std::string_view name) const { return index_.find(name) != index_.end(); }
    /// Replaces the value of `name`, or appends it as the last entry.
    void set(std::string_view name, std::string_view value);
    /// Removes `name`; returns whether it was present.
    bool remove(std::string_view name);

    ///@{
    /// The entries: how many, none, and iterators from the first to past the last.
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    ///@}
    /// Equal entries in equal order.
    friend bool operator==(const QueryParameters& a, const QueryParameters& b) {
        return a.entries_ == b.entries_;
    }

private:
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

/// An "a" element whose "href" query can be read and edited as parameters. Every edit writes the
/// whole "href" back at once through setAttribute.
class QUILL_API Link : public Element {
public:
    /// An empty "a" element owned by `ownerDocument` (none: detached, in a region of its own).
    static Ref<Link> create(const Document* ownerDocument);
    /// A detached "a" element with "href" set to `target` (through setAttribute) and `text` as its
    /// only child, a text node.
    static Ref<Link> create(std::string_view target, std::string_view text);

    /// The parameters of the query of "href" (after the first "?" before the fragment, which
    /// starts at the first "#"), names and values URI-component decoded; a piece without "=" has
    /// the empty value; a repeated name keeps its last value at its first place. Empty without
    /// "href" or query. Throws UriError for a malformed escape.
    QueryParameters queryParameters() const;

    /// The value of parameter `name`, or none when absent. Throws as queryParameters does.
    virtual std::optional<std::string> queryParameter(std::string_view name) const;
    /// Rewrites "href" as its part before the first "?" (and "#"), then "?" and the entries
    /// ("name" or "name=value", URI-component encoded, joined by "&") when there are any, then the
    /// fragment from the first "#". An entry with an empty value is written without "=".
    virtual void replaceQuery(const QueryParameters& parameters);
    /// Sets one parameter (adding or replacing) and rewrites "href". Throws as queryParameters
    /// does, leaving "href" unchanged.
    virtual void setQueryParameter(std::string_view name, std::string_view value);
    /// Removes one parameter if present and rewrites "href" in every case. Throws as
    /// queryParameters does, leaving "href" unchanged.
    virtual void removeQueryParameter(std::string_view name);

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// A "form" element. Its fields are the elements below it (the form included) whose "name"
/// attribute equals a field name; an element without "name" counts as named "". Text and
/// raw-source nodes are never fields. Tag names, types and values compare exactly.
class QUILL_API Form : public Element {
public:
    /// An empty "form" owned by `ownerDocument` (none: detached, in a region of its own).
    static Ref<Form> create(const Document* ownerDocument);

    /// Sets the value of field `name`. No such field: with `createIfMissing` appends a hidden
    /// input (appendInput), else throws Error("form field does not exist") and changes nothing.
    /// One field: a textarea gets the value as its text (none: ""); a radio or checkbox input is
    /// checked for a non-empty value and unchecked otherwise; another input gets "value" (none:
    /// unchanged); a select selects every option whose "value" (or text, without one) equals the
    /// value and deselects the rest, appending a selected option holding the value when none
    /// matched (none: deselects all, appends nothing). Other elements are left alone. Several
    /// fields: checks those whose "value" equals the value and unchecks the others.
    virtual void setFieldValue(std::string_view name, std::optional<std::string_view> value,
                               bool createIfMissing = false);
    /// Appends one hidden input per value, in order, named `name`, with "value" when present.
    virtual void addHiddenValues(std::string_view name,
                                 const std::vector<std::optional<std::string_view>>& values);
    /// The value of field `name`: "" when there is no such field. One field: a checkbox gives its
    /// "value" (or "checked" when that is absent or empty) while checked, else ""; another input
    /// its "value" (none when absent); a textarea its text; a select the "value" of its first
    /// selected option (none when absent), or "" with none selected; other elements none. Several
    /// fields: the "value" of the first checked one (none when absent), or "" with none checked.
    virtual std::optional<std::string> fieldValue(std::string_view name);
    /// The URL-encoded form data: "name=value" pairs joined by "&", one per named element's name at
    /// that name's first position, values as fieldValue gives them (none encodes as ""), both
    /// URI-component encoded. "" without named elements.
    virtual std::string encodedFormData();
    /// The fields named `name`, in document order.
    virtual NodeList fieldElements(std::string_view name);
    /// The first "label" element below the form whose "for" attribute equals `id`, or null.
    virtual Ref<Element> labelFor(std::string_view id);
    /// Appends a new "input" (owned by the form's document, written as an empty-element tag) with
    /// "name", "value" and "type" set in that order, each only when present. Returns it.
    virtual Element& appendInput(std::optional<std::string_view> name,
                                 std::optional<std::string_view> value,
                                 std::optional<std::string_view> type);
    /// Removes every field named `name` from its parent; fields without a parent (or whose parent
    /// no longer lists them) are skipped. With "" this removes every unnamed element.
    virtual void removeFieldElements(std::string_view name);

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

class TableCell;

/// A table laid out as rows of equal length; a spanning cell fills every slot it covers, and an
/// empty slot holds null. The grid holds its cells.
using CellGrid = std::vector<std::vector<Ref<TableCell>>>;

/// A "table" element.
class QUILL_API Table : public Element {
public:
    /// cellGrid reads a wider column span as this one, so that one attribute cannot make an
    /// enormous grid.
    static constexpr std::int32_t maxColSpan = 1000;

    /// An empty "table" owned by `ownerDocument` (none: detached, in a region of its own).
    static Ref<Table> create(const Document* ownerDocument);

    /// The first direct child named "caption"; without one, a new "caption" appended as the last
    /// child.
    virtual Element& createCaption();
    /// The text of createCaption() (so it creates the caption when missing).
    virtual std::string captionText();
    /// Replaces the content of createCaption() by one text node holding `text`.
    virtual void captionText(std::string_view text);
    /// The cells of the rows ("tr" elements below `rows`, or below this table when null, nested
    /// tables included) laid out in a grid. Row by row, each column step of a cell puts it into
    /// the first free slot of its own row and, for each further row it spans (cut off below the
    /// last row), into the slot at its row's running column count, replacing what is there. Cells
    /// with a span of 0 or less are not placed; a column span past maxColSpan counts as
    /// maxColSpan, and any row span is allowed. Rows are padded to the widest. Throws
    /// ConversionError for a span attribute that is not a decimal integer.
    virtual CellGrid cellGrid(const Ref<Element>& rows = nullptr);

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// A "tr" element.
class QUILL_API TableRow : public Element {
public:
    /// An empty "tr" owned by `ownerDocument` (none: detached, in a region of its own).
    static Ref<TableRow> create(const Document* ownerDocument);

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

/// A "td" or "th" element.
class QUILL_API TableCell : public Element {
public:
    /// An empty cell named `tagName` owned by `ownerDocument` (none: detached). Throws Error unless
    /// the name is "td" or "th".
    static Ref<TableCell> create(const Document* ownerDocument, std::string_view tagName = "td");

    ///@{
    /// The "rowspan" / "colspan" attribute as a number: 1 when absent or empty. Throws
    /// ConversionError unless the whole text is an optional sign and decimal digits within the
    /// 32-bit range (no spaces).
    virtual std::int32_t rowSpan() const;
    virtual std::int32_t colSpan() const;
    ///@}
    ///@{
    /// Sets "rowspan" / "colspan" to the decimal text of `value`; returns `value`.
    virtual std::int32_t rowSpan(std::int32_t value);
    virtual std::int32_t colSpan(std::int32_t value);
    ///@}

private:
    friend struct detail::NodeAccess;
    using Element::Element;
};

} // namespace quill::dom
