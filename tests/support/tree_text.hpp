// The one way the tests write a tree as text, in two notations:
//
//   markup   (tag @name="value" children...), "/" after the tag for an empty-element tag; a text
//            node as "text", a raw-source node as raw"source"; strings escaped. The parser's tests.
//   compact  tag[name=value ...](children), the parentheses only for children; a text node as
//            "text", a raw-source node as {source}; a child whose parentNode is not the element
//            holding it followed by "^". The tree operations' and element classes' tests.
//
// Walks with an explicit stack: the trees may be a million levels deep.
#pragma once

#include <quill/dom/node.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::testing {

// `s` with backslash, quote and control bytes escaped.
inline std::string escaped(std::string_view s) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

enum class TreeNotation { markup, compact };

inline std::string treeText(const Element& root, TreeNotation notation = TreeNotation::markup) {
    const bool compact = notation == TreeNotation::compact;
    std::string out;
    // Writes the node's own part; true when its children and a closing parenthesis follow.
    auto open = [&](const Element& n) {
        const std::string_view value = n.nodeValue();
        if (n.nodeType() == static_cast<int>(NodeType::Text)) {
            out += '"' + (compact ? std::string(value) : escaped(value)) + '"';
            return false;
        }
        if (n.nodeType() == static_cast<int>(NodeType::RawSource)) {
            out += compact ? '{' + std::string(value) + '}' : "raw\"" + escaped(value) + '"';
            return false;
        }
        if (!compact) {
            out += '(' + escaped(n.tagName());
            if (n.emptyElementTag())
                out += '/';
            for (const AttributeView& a : n.attributes())
                out += " @" + escaped(a.name) + "=\"" + escaped(a.value) + '"';
            return true;
        }
        out += n.tagName();
        if (!n.attributes().empty()) {
            out += '[';
            for (const AttributeView& a : n.attributes()) {
                if (out.back() != '[')
                    out += ' ';
                out += std::string(a.name) + '=' + std::string(a.value);
            }
            out += ']';
        }
        if (n.children().empty())
            return false;
        out += '(';
        return true;
    };
    struct Frame {
        const Element* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    if (!open(root))
        return out;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        const Element& parent = *stack.back().node;
        const std::size_t i = stack.back().next;
        if (i < parent.children().size()) {
            ++stack.back().next;
            const Element& child = parent.children()[i];
            if (i > 0 || !compact)
                out += ' ';
            if (open(child)) {
                stack.push_back({&child, 0});
                continue;
            }
            if (compact && child.parentNode() != &parent)
                out += '^';
            continue;
        }
        out += ')';
        stack.pop_back();
        if (compact && !stack.empty() && parent.parentNode() != stack.back().node)
            out += '^';
    }
    return out;
}

} // namespace quill::dom::testing
