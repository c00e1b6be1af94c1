// The markup writer: one loop over an explicit stack, so that trees of any depth are written
// without recursion, feeding an output (bounded chunks handed to a buffer or to a sink).
#pragma once

#include "node_access.hpp"

#include <cstdint>
#include <vector>

namespace quill::dom::detail {

// Writes `start` (or only its children) to `out`. out.open(node) and out.close(node) bracket the
// writing of each element and fragment, so that an output that runs caller code can keep the
// nodes in progress alive meanwhile; out.text(node) and out.raw(node) keep their own node.
template <class Out>
void writeTree(const Element& start, bool childrenOnly, Out& out) {
    struct Frame {
        const Element* node;
        std::uint32_t next;
        bool close;
    };
    std::vector<Frame> stack;

    auto enter = [&](const Element& node) {
        switch (NodeAccess::kind(node)) {
        case NodeAccess::Kind::text:
            out.text(node);
            return;
        case NodeAccess::Kind::raw:
            out.raw(node);
            return;
        case NodeAccess::Kind::fragment:
            if (NodeAccess::childCount(node)) {
                out.open(node);
                stack.push_back({&node, 0, false});
            }
            return;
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
            stack.push_back({&node, 0, true});
            return;
        } else {
            out.literal(">");
            out.endTag(node.tagName());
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
        const std::uint32_t count = NodeAccess::childCount(parent);
        if (top.next < count) {
            const Element& child = *NodeAccess::child(parent, top.next++);
            enter(child);
            continue;
        }
        if (top.close)
            out.endTag(parent.tagName());
        stack.pop_back();
        out.close(parent);
    }
}

} // namespace quill::dom::detail
