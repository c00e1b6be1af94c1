/*
 * Reads and writes an element's inline style as name and value pairs, and builds its resolved
 * CssStyle. The ElementStyle methods work from the attribute text: each read parses it again, and
 * a write rebuilds the full text and hands it to setAttribute. resolvedStyle in contrast builds
 * its object once, from the style attribute and some presentational attributes, and keeps it in
 * the element's rare data.
 */
#include "quill/dom/style.hpp"
#include "quill/dom/text.hpp"

#include "node_access.hpp"
#include "style_text.hpp"

#include <map>
#include <memory>

namespace quill::dom {

using detail::NodeAccess;

namespace {

// A read through the style view leaves an empty "style" entry behind, stored without the
// setAttribute path: no report, no name folding.
std::string_view styleText(Element& e) {
    if (const AttributeView* a = NodeAccess::findAttribute(e, "style"))
        return a->value;
    NodeAccess::storeAttribute(e, "style", {});
    return {};
}

StyleRules parseRules(std::string_view text) {
    StyleRules rules;
    // Maps a name to its index in `rules`, so a repeated name keeps its first place but takes the
    // last value: "a: 1; b: 2; a: 3" gives a = 3, then b = 2.
    std::map<std::string, std::size_t, std::less<>> placeOf;
    detail::forEachPiece(text, ';', [&](std::string_view piece) {
        piece = unicode::trim(piece);
        if (piece.empty())
            return;
        const std::size_t colon = piece.find(':');
        // A piece without a colon is kept as a name with an empty value.
        std::string name(colon == std::string_view::npos ? piece
                                                         : unicode::trim(piece.substr(0, colon)));
        std::string value(colon == std::string_view::npos ? std::string_view()
                                                          : unicode::trim(piece.substr(colon + 1)));
        // The map takes a copy of the name, which leaves the original free to be moved into the
        // list.
        const auto [at, added] = placeOf.try_emplace(name, rules.size());
        if (added)
            rules.emplace_back(std::move(name), std::move(value));
        else
            rules[at->second].second = std::move(value);
    });
    return rules;
}

} // namespace

StyleRules ElementStyle::styleRules() const {
    return parseRules(styleText(*element_));
}

std::optional<std::string> ElementStyle::styleValue(std::string_view name) const {
    // Only the requested name is converted; names in the attribute are compared as written.
    const std::string key = camelToHyphenated(name);
    StyleRules rules = styleRules();
    // The rules are a local copy, so the value can be moved out.
    for (auto& [ruleName, value] : rules)
        if (ruleName == key)
            return std::move(value);
    return std::nullopt;
}

std::string ElementStyle::setStyleValue(std::string_view name, std::string_view value) const {
    std::string result(value); // `value` may view the attribute about to be replaced
    if (name.empty())
        return result;
    const std::string key = camelToHyphenated(name);
    StyleRules rules = styleRules();
    bool found = false;
    for (auto& [ruleName, ruleValue] : rules) {
        if (ruleName == key) {
            ruleValue = result;
            found = true;
            break;
        }
    }
    if (!found)
        rules.emplace_back(key, result);
    // The text is written anew in one form: setting width to 1px on "color:red" stores "color:
    // red; width: 1px;".
    std::string text;
    for (const auto& [ruleName, ruleValue] : rules) {
        if (!text.empty())
            text += ' ';
        text += ruleName;
        text += ": ";
        text += ruleValue;
        text += ';';
    }
    element_->setAttribute("style", text);
    return result;
}

ElementStyle Element::style() {
    return ElementStyle(*this);
}

ElementStyle Element::style(std::string_view text) {
    setAttribute("style", text);
    return style();
}

// While a resolved style is stored it is returned as it is, without reading the attributes again.
CssStyle& Element::resolvedStyle() {
    detail::RareData& rare = NodeAccess::rareData(*this);
    if (!rare.resolvedStyle) {
        std::string text(getAttribute("style").value_or(std::string_view()));
        auto add = [&](std::string_view property, std::string_view attribute) {
            if (!hasAttribute(attribute))
                return;
            // The separator is added even when the text is still empty; CssStyle skips the empty
            // piece this leaves.
            text += "; ";
            text += property;
            text += ": ";
            text += getAttribute(attribute).value_or(std::string_view());
        };
        // These follow the inline text, and a lookup takes the first declaration of a name, so an
        // inline width wins over the attribute. For the same reason the body's text attribute is
        // added before color.
        add("width", "width");
        add("height", "height");
        add("background-color", "bgcolor");
        if (tagName() == "body")
            add("color", "text");
        add("color", "color");
        rare.resolvedStyle = std::make_shared<CssStyle>(std::string_view(), text);
    }
    return *rare.resolvedStyle;
}

} // namespace quill::dom
