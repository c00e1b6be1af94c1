// Test trees from a compact notation, and labels for the nodes a query returns.
//
// Notation: siblings separated by spaces; an element is a tag followed by ".class", "#id" and
// "[name=value]" parts and an optional "( children )"; "text" in double quotes is a text node.
// Example: body(div#A(p#1 div#B(p#2) p#3) "tail").
#pragma once

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::testing {

class TreeBuilder {
public:
    explicit TreeBuilder(const Document& doc)
        : doc_(doc) {}

    // The nodes of `shape` at its top level; throws std::invalid_argument on bad notation.
    std::vector<Ref<Element>> build(std::string_view shape) {
        text_ = shape;
        pos_ = 0;
        std::vector<Ref<Element>> top;
        Ref<Element> holder = doc_.createElement("#holder");
        parseItems(*holder);
        if (pos_ != text_.size())
            throw std::invalid_argument("unexpected text in tree notation at " +
                                        std::to_string(pos_));
        for (Element& node : holder->childNodes())
            top.emplace_back(node);
        // The top-level nodes leave the holder again, so that they have no parent.
        for (const Ref<Element>& node : top)
            node->remove();
        return top;
    }

    // The single top-level node of `shape`.
    Ref<Element> one(std::string_view shape) {
        auto nodes = build(shape);
        if (nodes.size() != 1)
            throw std::invalid_argument("tree notation must have one top-level node");
        return nodes.front();
    }

private:
    void skipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
    }

    std::string_view takeUntil(std::string_view stops) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && stops.find(text_[pos_]) == std::string_view::npos)
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    void expect(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c)
            throw std::invalid_argument(std::string("expected '") + c + "' in tree notation");
        ++pos_;
    }

    void parseItems(Element& parent) {
        for (skipSpaces(); pos_ < text_.size() && text_[pos_] != ')'; skipSpaces())
            parseItem(parent);
    }

    void parseItem(Element& parent) {
        if (text_[pos_] == '"') {
            ++pos_;
            const std::string_view text = takeUntil("\"");
            expect('"');
            parent.appendChild(doc_.createTextNode(text));
            return;
        }
        const std::string_view tag = takeUntil(".#[( )\"");
        if (tag.empty())
            throw std::invalid_argument("missing tag in tree notation at " + std::to_string(pos_));
        Element& element = parent.appendChild(doc_.createElement(tag));
        std::string classes;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '.') {
                ++pos_;
                if (!classes.empty())
                    classes += ' ';
                classes += takeUntil(".#[( )\"");
            } else if (c == '#') {
                ++pos_;
                element.setAttribute("id", takeUntil(".#[( )\""));
            } else if (c == '[') {
                ++pos_;
                const std::string name(takeUntil("="));
                expect('=');
                const std::string value(takeUntil("]"));
                expect(']');
                element.setAttribute(name, value);
            } else {
                break;
            }
        }
        if (!classes.empty())
            element.setAttribute("class", classes);
        if (pos_ < text_.size() && text_[pos_] == '(') {
            ++pos_;
            parseItems(element);
            expect(')');
        }
    }

    Document doc_;
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A short name for a node in expectations: its id when it has one, else its tag name; a text
// node is its text in single quotes.
inline std::string label(const Element& node) {
    if (node.nodeType() == 3)
        return "'" + std::string(node.nodeValue()) + "'";
    for (const AttributeView& attribute : node.attributes())
        if (attribute.name == "id")
            return std::string(attribute.value);
    return std::string(node.tagName());
}

// The labels of `nodes`, separated by single spaces.
template <class Range>
std::string labels(const Range& nodes) {
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty())
            out += ' ';
        if constexpr (std::is_pointer_v<std::decay_t<decltype(node)>>)
            out += label(*node);
        else
            out += label(node);
    }
    return out;
}

} // namespace quill::dom::testing
