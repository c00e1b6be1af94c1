// Helpers for the parser tests: a compact dump of a tree, the outcome of a parse as text, and a
// fixture that checks every region made during a test is gone at its end.
#pragma once

#include <quill/dom.hpp>

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace parsetest {

using namespace quill::dom;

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

// An element as (tag @name="value" children...), "/" after the tag for an empty-element tag;
// a text node as "text"; a raw-source node as raw"source". Walks with an explicit stack.
inline std::string dump(Element& root) {
    std::string out;
    struct Frame {
        Element* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](Element& n) {
        if (n.nodeType() == 3) {
            out += "\"" + escaped(n.nodeValue()) + "\"";
            return false;
        }
        if (n.nodeType() == 100) {
            out += "raw\"" + escaped(n.nodeValue()) + "\"";
            return false;
        }
        out += "(" + escaped(n.tagName());
        if (n.emptyElementTag())
            out += "/";
        for (const AttributeView& a : n.attributes())
            out += " @" + escaped(a.name) + "=\"" + escaped(a.value) + "\"";
        return true;
    };
    if (!open(root))
        return out;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->childNodes().size()) {
            Element& child = top.node->childNodes()[top.next++];
            out += " ";
            if (open(child))
                stack.push_back({&child, 0});
        } else {
            out += ")";
            stack.pop_back();
        }
    }
    return out;
}

// "!" + qualified type name + ": " + message for a failure of the library.
inline std::string failure(const Error& e) {
    return "!" + std::string(e.qualifiedName()) + ": " + e.message();
}

// The dump of the root after parsing `text` as declared UTF-8, or the failure.
inline std::string outcome(std::string_view text, bool caseSensitive, bool strict) {
    try {
        Document doc;
        doc.parse(std::string(text), caseSensitive, strict, "UTF-8");
        if (!doc.root())
            return "no root";
        return dump(*doc.root());
    } catch (const Error& e) {
        return failure(e);
    }
}

using LeakChecked = quill::dom::testing::LeakCheckedTest;

} // namespace parsetest
