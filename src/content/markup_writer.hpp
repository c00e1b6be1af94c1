// The markup writer: one walk of the tree (no recursion, so trees of any depth are written),
// feeding an output (bounded chunks handed to a buffer or to a sink).
#pragma once

#include "tree_walk.hpp"

#include <cstddef>

namespace quill::dom::detail {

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
            out.text(node);
            return Visit::over;
        case NodeAccess::Kind::raw:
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
        out.startTag(node.tagName());
        for (std::size_t i = 0; i < NodeAccess::attributeCount(node); ++i)
            out.attribute(node, i);
        if (node.emptyElementTag()) {
            out.literal(" />");
        } else if (NodeAccess::childCount(node)) {
            out.literal(">");
            return Visit::into;
        } else {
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
    walkFixedTree(root, !childrenOnly, enter, leave);
    if (childrenOnly)
        out.close(root);
}

} // namespace quill::dom::detail
