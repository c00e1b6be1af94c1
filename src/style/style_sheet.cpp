/*
 * Reads a style sheet into rules and applies them to the elements of a document. The constructor
 * goes through the text character by character, leaves out comments and at-rules, and makes a
 * CssStyle from the collected selector and declarations when a block closes. applyTo takes the
 * rules in sheet order and sets their declarations on the resolved style of each selected element,
 * where setProperty settles conflicts.
 */
#include "quill/dom/document.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/style.hpp"

namespace quill::dom {

namespace {

enum class ReadState { normal, slash, comment, commentStar, atRule, atRuleBlock };

} // namespace

StyleSheet::StyleSheet(std::string_view text) {
    std::string selector;
    std::string declarations;
    bool inBlock = false;
    ReadState state = ReadState::normal;
    for (const char c : text) {
        // Chosen again for each character, since a brace switches between selector and
        // declarations.
        std::string& receiving = inBlock ? declarations : selector;
        switch (state) {
        case ReadState::normal:
            if (c == '@') {
                state = ReadState::atRule;
            } else if (c == '/') {
                state = ReadState::slash;
            } else if (c == '{') {
                inBlock = true;
            } else if (c == '}') {
                // A rule exists only once its block closes, so a block cut off by the end of the
                // text adds none. A closing brace outside a block just discards the text gathered
                // so far.
                if (inBlock)
                    cssRules_.emplace_back(selector, declarations);
                selector.clear();
                declarations.clear();
                inBlock = false;
            } else {
                receiving += c;
            }
            break;
        case ReadState::slash:
            if (c == '*') {
                state = ReadState::comment;
            } else {
                // The slash was held back in case it opened a comment; in "1/2" it is put back
                // together with the character after it.
                receiving += '/';
                receiving += c;
                state = ReadState::normal;
            }
            break;
        case ReadState::comment:
            if (c == '*')
                state = ReadState::commentStar;
            break;
        case ReadState::commentStar:
            if (c == '/')
                state = ReadState::normal;
            else if (c != '*')
                state = ReadState::comment;
            break;
        case ReadState::atRule:
            // An at-rule ends either with its block or, when it has none, at the semicolon.
            if (c == '{')
                state = ReadState::atRuleBlock;
            else if (c == ';')
                state = ReadState::normal;
            break;
        case ReadState::atRuleBlock:
            if (c == '}')
                state = ReadState::normal;
            break;
        }
    }
}

void StyleSheet::applyTo(const Document& document) const {
    if (!document.root())
        return;
    for (const CssStyle& rule : cssRules_) {
        // This also passes over rules with an empty block, for which CssStyle records no selector.
        if (rule.selectorText().empty())
            continue;
        NodeList selected;
        try {
            selected = document.querySelectorAll(rule.selectorText());
        } catch (const SelectorError&) {
            // One selector the engine does not know must not cost the rest of the sheet.
            continue;
        }
        for (Element& element : selected) {
            // The first call builds the style from the element's own attributes, so those
            // declarations are already in place when the sheet's arrive.
            CssStyle& style = element.resolvedStyle();
            for (const Property& declaration : rule.declarations())
                style.setProperty(declaration.name, declaration.value, declaration.specificity,
                                  true);
        }
    }
}

} // namespace quill::dom
