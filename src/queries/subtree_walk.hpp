// The pre-order walk the queries use: the order of ElementStream, with an explicit stack (so any
// depth is safe), pulled one node at a time or pushed through a visitor.
#pragma once

#include "node_access.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::dom::detail {

// The descendants of a node in pre-order, one at a time: each node's children in list order
// before its next sibling. The tree must not change while a walk is under way.
class PreorderCursor {
public:
    // Starts a walk over the descendants of `start` (not `start` itself).
    void reset(Element& start) {
        stack_.clear();
        node_ = &start;
        next_ = 0;
        last_ = nullptr;
    }

    // The next descendant and its depth (1 for a child of the start), or null at the end.
    Element* next(std::size_t& depth) {
        if (last_ && NodeAccess::childCount(*last_) != 0) {
            stack_.push_back({node_, next_});
            node_ = last_;
            next_ = 0;
        }
        last_ = nullptr;
        for (;;) {
            if (next_ < NodeAccess::childCount(*node_)) {
                last_ = NodeAccess::child(*node_, next_++);
                depth = stack_.size() + 1;
                return last_;
            }
            if (stack_.empty())
                return nullptr;
            node_ = stack_.back().node;
            next_ = stack_.back().next;
            stack_.pop_back();
        }
    }

    // Leaves out the children of the node next() returned last.
    void skipChildren() noexcept { last_ = nullptr; }

private:
    struct Frame {
        Element* node;
        std::uint32_t next;
    };
    std::vector<Frame> stack_;
    Element* node_ = nullptr;
    std::uint32_t next_ = 0;
    Element* last_ = nullptr;
};

enum class Visit { into, over, stop };

// Calls `visit(node, depth)` for `start` (depth 0, when `includeStart`) and then every node below
// it in PreorderCursor order. `visit` returns whether to go into the node's children, skip them,
// or end the walk.
template <class F>
void walkSubtree(Element& start, bool includeStart, F&& visit) {
    if (includeStart && visit(start, std::size_t{0}) != Visit::into)
        return;
    PreorderCursor cursor;
    cursor.reset(start);
    std::size_t depth = 0;
    while (Element* node = cursor.next(depth)) {
        const Visit v = visit(*node, depth);
        if (v == Visit::stop)
            return;
        if (v == Visit::over)
            cursor.skipChildren();
    }
}

} // namespace quill::dom::detail
