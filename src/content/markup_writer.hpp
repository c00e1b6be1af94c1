// The markup writer: one walk of the tree (no recursion, so trees of any depth are written),
// feeding an output (bounded chunks handed to a buffer or to a sink).
#pragma once

#include "tree_walk.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quill::dom::detail {

// Writes "<", the name and the attributes of `e`; returns true when it wrote the whole start tag
// as it was read instead (its ">" or "/>" included).
template <class Out>
bool writeStartTag(const Element& e, Out& out) {
    if (const auto source = NodeAccess::sourceForm(e)) [[unlikely]] {
        out.verbatim(e, *source);
        return true;
    }
    out.startTag(e.tagName());
    for (std::size_t i = 0; i < NodeAccess::attributeCount(e); ++i)
        out.attribute(e, i);
    return false;
}

// Writes `start` (or only its children) to `out`. out.open(node) and out.close(node) bracket the
// writing of each element and fragment, so that an output that runs caller code can keep the
// nodes in progress alive meanwhile; out.text(node) and out.raw(node) keep their own node.
// Flattened (the walk, the visitors and the output's calls made one function): left to the
// inliner's budget, the output's calls stay calls and writing takes a sixth longer.
template <class Out>
[[gnu::flatten]] void writeTree(const Element& start, bool childrenOnly, Out& out) {
    // Elements and fragments with children are entered; the rest is written whole.
    auto enter = [&](Element& node, std::size_t) {
        switch (NodeAccess::kind(node)) {
        case NodeAccess::Kind::text:
            if (const auto source = NodeAccess::sourceForm(node)) [[unlikely]]
                out.verbatim(node, *source);
            else
                out.text(node);
            return Visit::over;
        case NodeAccess::Kind::raw:
        case NodeAccess::Kind::comment:
        case NodeAccess::Kind::instruction:
        case NodeAccess::Kind::declaration:
        case NodeAccess::Kind::doctype:
            out.raw(node);
            return Visit::over;
        case NodeAccess::Kind::fragment:
            if (!NodeAccess::childCount(node))
                return Visit::over;
            out.open(node);
            return Visit::into;
        default:
            break;
        }
        out.open(node);
        out.element(node);
        const bool written = writeStartTag(node, out);
        if (node.emptyElementTag()) {
            if (!written)
                out.literal(" />");
        } else if (NodeAccess::childCount(node)) {
            if (!written)
                out.literal(">");
            return Visit::into;
        } else {
            if (!written)
                out.literal(">");
            out.endTag(node.tagName());
        }
        out.close(node);
        return Visit::over;
    };
    auto leave = [&](Element& node) {
        if (NodeAccess::kind(node) != NodeAccess::Kind::fragment)
            out.endTag(node.tagName());
        out.close(node);
    };
    // Nodes are never const objects: the walk hands them out as they are. Counts are read again
    // at each step, since a sink may change the tree while it is written.
    Element& root = const_cast<Element&>(start);
    if (childrenOnly) {
        if (!NodeAccess::childCount(root))
            return;
        out.open(root);
    }
    // One call, so that the compiler can fold the walk and the output calls into one loop.
    // White space stored as runs needs no escaping: it is written as it is stored.
    walkFixedTree(root, !childrenOnly, enter, leave,
                  [&](std::string_view run) { out.literal(run); });
    if (childrenOnly)
        out.close(root);
}

// What the indenting writer decides per element.
struct PrettyLayout {
    std::string_view indent;
    std::string_view newline;
    // Sorted, for a binary search.
    std::vector<std::string_view> inlineNames;

    bool isInline(std::string_view tagName) const noexcept;
    // Whether `e` is written with a line per child: its children are elements (none of them
    // inline) and white space, and nothing in its name or attributes asks for its text as it is.
    bool laidOut(const Element& e) const noexcept;
    // Whether `node` is left out of a laid-out element: white-space text, which the layout
    // replaces.
    static bool replacedByLayout(const Element& node) noexcept;
};

// Writes `start` laid out by `layout`: a laid-out element gets a line per child (skipping the
// white space the layout replaces), anything else is written compactly by writeTree. Iterative,
// like writeTree; counts are read again at each step for the same reason.
template <class Out>
void writePrettyTree(const Element& start, const PrettyLayout& layout, Out& out) {
    struct Frame {
        const Element* node;
        std::uint32_t next;
        std::uint32_t depth;
        bool tagged;  // false for a fragment: no tags, and no line break before its first child
        bool started; // a child has been written
    };
    std::vector<Frame> stack;
    auto lineAt = [&](std::uint32_t depth) {
        out.literal(layout.newline);
        for (std::uint32_t i = 0; i < depth; ++i)
            out.literal(layout.indent);
    };
    auto enter = [&](const Element& node, std::uint32_t depth) {
        if (!layout.laidOut(node)) {
            writeTree(node, false, out);
            return;
        }
        out.open(node);
        const bool tagged = NodeAccess::kind(node) != NodeAccess::Kind::fragment;
        if (tagged) {
            out.element(node);
            if (!writeStartTag(node, out))
                out.literal(">");
        }
        stack.push_back({&node, 0, depth, tagged, false});
    };

    enter(start, 0);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Element& parent = *top.node;
        // White space stored as a run is white space the layout replaces.
        while (top.next < NodeAccess::childCount(parent) &&
               (NodeAccess::isTextRun(NodeAccess::storedChild(parent, top.next)) ||
                PrettyLayout::replacedByLayout(*NodeAccess::storedChild(parent, top.next))))
            ++top.next;
        if (top.next < NodeAccess::childCount(parent)) {
            const Element& child = *NodeAccess::child(parent, top.next);
            const std::uint32_t depth = top.tagged ? top.depth + 1 : top.depth;
            if (top.tagged || top.started)
                lineAt(depth);
            top.started = true;
            ++top.next;
            enter(child, depth);
            continue;
        }
        if (top.tagged) {
            lineAt(top.depth);
            out.endTag(parent.tagName());
        }
        stack.pop_back();
        out.close(parent);
    }
}

} // namespace quill::dom::detail
