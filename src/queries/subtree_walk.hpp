// The pre-order walk the queries use: the order of ElementStream, with an explicit stack (so any
// depth is safe), plus the two controls matching needs: skip a node's subtree, or stop.
#pragma once

#include "node_access.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::dom::detail {

enum class Visit { into, over, stop };

class SubtreeWalker {
public:
    // Calls `visit(node, depth)` for `start` (depth 0, when `includeStart`) and then every node
    // below it (depth 1 for its children, and so on), each node's children in list order before
    // its next sibling. `visit` returns whether to go into the node's children, skip them, or end
    // the walk. The tree must not change during the walk.
    template <class F>
    void walk(Element& start, bool includeStart, F&& visit) {
        if (includeStart && visit(start, std::size_t{0}) != Visit::into)
            return;
        stack_.clear();
        Element* node = &start;
        std::uint32_t next = 0;
        for (;;) {
            if (next < NodeAccess::childCount(*node)) {
                Element* child = NodeAccess::child(*node, next++);
                const Visit v = visit(*child, stack_.size() + 1);
                if (v == Visit::stop)
                    return;
                if (v == Visit::into && NodeAccess::childCount(*child) != 0) {
                    stack_.push_back({node, next});
                    node = child;
                    next = 0;
                }
                continue;
            }
            if (stack_.empty())
                return;
            node = stack_.back().node;
            next = stack_.back().next;
            stack_.pop_back();
        }
    }

private:
    struct Frame {
        Element* node;
        std::uint32_t next;
    };
    std::vector<Frame> stack_;
};

} // namespace quill::dom::detail
