// The markup writer: one loop over an explicit stack, so that trees of any depth are written
// without recursion, feeding an output policy (a growing TextBuffer, or bounded chunks handed to
// a sink).
#pragma once

#include "node_access.hpp"

#include <cstdint>
#include <vector>

namespace quill::dom::detail {

// Writes `start` (or only its children) to `out`. out.open(node) and out.close(node) bracket the
// writing of each node, so that an output that runs caller code can keep the nodes in progress
// alive meanwhile.
template <class Out>
void writeTree(const Element& start, bool childrenOnly, Out& out) {
    struct Frame {
        const Element* node;
        std::uint32_t next;
        bool close;
    };
    std::vector<Frame> stack;
    auto closeTag = [&](const Element& e) {
        out.literal("</");
        out.name(e.tagName());
        out.literal(">");
    };

    auto enter = [&](const Element& node) {
        out.open(node);
        switch (NodeAccess::kind(node)) {
        case NodeAccess::Kind::text:
            out.text(node);
            out.close(node);
            return;
        case NodeAccess::Kind::raw:
            out.raw(node);
            out.close(node);
            return;
        case NodeAccess::Kind::fragment:
            if (NodeAccess::childCount(node))
                stack.push_back({&node, 0, false});
            else
                out.close(node);
            return;
        default:
            break;
        }
        out.element(node);
        out.literal("<");
        out.name(node.tagName());
        for (std::size_t i = 0; i < NodeAccess::attributeCount(node); ++i)
            out.attribute(node, i);
        if (node.emptyElementTag()) {
            out.literal(" />");
        } else if (NodeAccess::childCount(node)) {
            out.literal(">");
            stack.push_back({&node, 0, true});
            return;
        } else {
            out.literal(">");
            closeTag(node);
        }
        out.close(node);
    };

    if (childrenOnly) {
        if (NodeAccess::childCount(start)) {
            out.open(start);
            stack.push_back({&start, 0, false});
        }
    } else {
        enter(start);
    }
    // Counts are read again at each step: a sink may change the tree while it is written.
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Element& parent = *top.node;
        if (top.next < NodeAccess::childCount(parent)) {
            enter(*NodeAccess::child(parent, top.next++));
            continue;
        }
        if (top.close)
            closeTag(parent);
        stack.pop_back();
        out.close(parent);
    }
}

} // namespace quill::dom::detail
