// Attribute views for the common cases: the class list, the data set and the named properties,
// each reading and writing through getAttribute and setAttribute.
#include "quill/dom/node.hpp"
#include "quill/dom/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom {

namespace {

// Cuts at each single ' ' and keeps empty pieces, so "a  b" gives "a", "", "b" and "a " gives "a",
// "". Tabs and line feeds do not split; they stay inside a piece.
std::vector<std::string> splitAtSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    // Without this check an empty text would yield one empty piece, and an element without classes
    // would seem to have one.
    if (text.empty())
        return pieces;
    for (;;) {
        const std::size_t space = text.find(' ');
        // When no space is left, `space` is npos and substr takes the whole rest, so the last
        // piece is stored before the return.
        pieces.emplace_back(text.substr(0, space));
        if (space == std::string_view::npos)
            return pieces;
        text.remove_prefix(space + 1);
    }
}

// Shared by the named setters below. An empty optional only reads and leaves the attribute in
// place; an empty string is a value and is written.
std::optional<std::string_view> property(Element& e, std::string_view name,
                                         std::optional<std::string_view> value) {
    if (value)
        e.setAttribute(name, *value);
    // Read back rather than returning `value`, because setAttribute may store something else: for
    // "src", "javascript:a.js" is stored, and returned, as "a.js".
    return e.getAttribute(name);
}

} // namespace

// A missing attribute and an empty one both come back as an empty view; callers that must tell
// them apart need getAttribute.
std::string_view Element::className() const {
    return getAttribute("class").value_or(std::string_view());
}

Element& Element::className(std::string_view value) {
    return setAttribute("class", value);
}

std::vector<std::string> Element::classes() const {
    return splitAtSpaces(className());
}

std::vector<std::string> Element::classNameList() const {
    return classes();
}

bool Element::hasClass(std::string_view name) const {
    const std::string_view value = className();
    // A cheap substring test that avoids building the pieces. It can only rule a name out: "btn"
    // is found in "btn-large", so whole pieces are still compared below, case-sensitively.
    if (value.find(name) == std::string_view::npos)
        return false;
    for (const std::string& piece : splitAtSpaces(value))
        if (piece == name)
            return true;
    return false;
}

Element& Element::addClass(std::string_view name) {
    if (hasClass(name))
        return *this;
    const std::optional<std::string_view> old = getAttribute("class");
    // Stores the name alone here, since joining to an empty value would leave a leading space.
    if (!old || old->empty())
        return setAttribute("class", name);
    // `old` views the stored attribute, so the joined list is built in a separate string before
    // setAttribute replaces that storage.
    std::string value(*old);
    value += ' ';
    value += name;
    return setAttribute("class", value);
}

// Drops every piece equal to `name`: removing "a" from "a b a" leaves "b". Removing the last class
// leaves an empty attribute, not a missing one.
Element& Element::removeClass(std::string_view name) {
    if (!hasClass(name))
        return *this;
    std::string value;
    for (const std::string& piece : classes()) {
        if (piece == name)
            continue;
        // The separator goes in only once something was kept, so empty pieces at the start vanish,
        // while those between kept names still reproduce their extra spaces.
        if (!value.empty())
            value += ' ';
        value += piece;
    }
    // Trimming removes spaces left at the end by trailing empty pieces.
    return className(unicode::trim(value));
}

DataSet Element::dataset() {
    return DataSet(*this);
}

std::optional<std::string_view> DataSet::get(std::string_view name) const {
    // The name is given in camel case: "userId" reads "data-user-id". The result is empty when the
    // attribute is missing.
    return element_->getAttribute("data-" + camelToHyphenated(name));
}

// Returns the value just given, as a string of its own, not the one it replaced.
std::string DataSet::set(std::string_view name, std::string_view value) const {
    std::string result(value); // `value` may view the attribute being replaced
    element_->setAttribute("data-" + camelToHyphenated(name), value);
    return result;
}

// Each ASCII capital becomes a hyphen and its small letter, even at the start: "URL" gives
// "-u-r-l". Other bytes, including those of UTF-8 sequences, pass through unchanged.
std::string camelToHyphenated(std::string_view name) {
    std::string out;
    // A lower bound only: the result grows by one byte for each capital.
    out.reserve(name.size());
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string_view> Element::src() const {
    return getAttribute("src");
}
std::optional<std::string_view> Element::src(std::optional<std::string_view> v) {
    return property(*this, "src", v);
}
std::optional<std::string_view> Element::type() const {
    return getAttribute("type");
}
std::optional<std::string_view> Element::type(std::optional<std::string_view> v) {
    return property(*this, "type", v);
}
std::optional<std::string_view> Element::alt() const {
    return getAttribute("alt");
}
std::optional<std::string_view> Element::alt(std::optional<std::string_view> v) {
    return property(*this, "alt", v);
}
std::optional<std::string_view> Element::href() const {
    return getAttribute("href");
}
// Like src, the stored address loses leading script prefixes in setAttribute, so the returned view
// can be shorter than `v`.
std::optional<std::string_view> Element::href(std::optional<std::string_view> v) {
    return property(*this, "href", v);
}
std::optional<std::string_view> Element::rel() const {
    return getAttribute("rel");
}
std::optional<std::string_view> Element::rel(std::optional<std::string_view> v) {
    return property(*this, "rel", v);
}
std::optional<std::string_view> Element::value() const {
    return getAttribute("value");
}
std::optional<std::string_view> Element::value(std::optional<std::string_view> v) {
    return property(*this, "value", v);
}
std::optional<std::string_view> Element::name() const {
    return getAttribute("name");
}
std::optional<std::string_view> Element::name(std::optional<std::string_view> v) {
    return property(*this, "name", v);
}
std::optional<std::string_view> Element::content() const {
    return getAttribute("content");
}
std::optional<std::string_view> Element::content(std::optional<std::string_view> v) {
    return property(*this, "content", v);
}
std::optional<std::string_view> Element::id() const {
    return getAttribute("id");
}
std::optional<std::string_view> Element::id(std::optional<std::string_view> v) {
    return property(*this, "id", v);
}
std::optional<std::string_view> Element::width() const {
    return getAttribute("width");
}
std::optional<std::string_view> Element::width(std::optional<std::string_view> v) {
    return property(*this, "width", v);
}
std::optional<std::string_view> Element::height() const {
    return getAttribute("height");
}
std::optional<std::string_view> Element::height(std::optional<std::string_view> v) {
    return property(*this, "height", v);
}
std::optional<std::string_view> Element::bgcolor() const {
    return getAttribute("bgcolor");
}
std::optional<std::string_view> Element::bgcolor(std::optional<std::string_view> v) {
    return property(*this, "bgcolor", v);
}
std::optional<std::string_view> Element::text() const {
    return getAttribute("text");
}
std::optional<std::string_view> Element::text(std::optional<std::string_view> v) {
    return property(*this, "text", v);
}
std::optional<std::string_view> Element::color() const {
    return getAttribute("color");
}
std::optional<std::string_view> Element::color(std::optional<std::string_view> v) {
    return property(*this, "color", v);
}
std::optional<std::string_view> Element::checked() const {
    return getAttribute("checked");
}
// Presence and text are separate here: an empty string still sets the attribute, and an empty
// optional does not clear it. Clearing takes removeAttribute.
std::optional<std::string_view> Element::checked(std::optional<std::string_view> v) {
    return property(*this, "checked", v);
}
std::optional<std::string_view> Element::selected() const {
    return getAttribute("selected");
}
std::optional<std::string_view> Element::selected(std::optional<std::string_view> v) {
    return property(*this, "selected", v);
}

} // namespace quill::dom
