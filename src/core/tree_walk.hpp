// The walk of a subtree every layer shares: pre-order (a node, then its children in list order,
// then its next sibling), over an explicit stack so that any depth is safe. Two contracts:
//
// - A walk of a fixed tree (FixedTreeCursor, walkFixedTree) holds nothing: the nodes must stay
//   while it runs, because the tree does not change or because frees are deferred. Each list's
//   count is read afresh at every step, so a list changed meanwhile ends or goes on by index.
//   The parent and index of the node reached are at hand.
// - A walk of a live tree (walkLiveTree) holds every node on its path, so the visitor may change
//   the tree as it likes, and it reports entering and leaving each node.
#pragma once

#include "node_access.hpp"

#include "quill/dom/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quill::dom::detail {

// A visitor's answer for the node it was given: go into its children, pass over them, or end
// the walk (leaving no node on the path).
enum class Visit { into, over, stop };

// Which child of a list a fixed-tree walk takes first.
enum class ChildOrder { first, last };

// The descendants of a node in pre-order, one at a time, in a fixed tree.
class FixedTreeCursor {
public:
    // Starts a walk over the descendants of `start` (not `start` itself); with `skipRuns`, over
    // those that are not white space stored as runs (see RunsAsNodes).
    void reset(Element& start, bool skipRuns = false) {
        stack_.clear();
        node_ = &start;
        next_ = 0;
        last_ = nullptr;
        skipRuns_ = skipRuns;
    }

    // The next descendant, or null at the end.
    Element* next() {
        if (last_ && NodeAccess::childCount(*last_) != 0) {
            stack_.push_back({node_, next_});
            node_ = last_;
            next_ = 0;
        }
        last_ = nullptr;
        for (;;) {
            if (next_ < NodeAccess::childCount(*node_)) {
                if (!skipRuns_)
                    return last_ = NodeAccess::child(*node_, next_++);
                Element* entry = NodeAccess::storedChild(*node_, next_++);
                if (NodeAccess::isTextRun(entry))
                    continue;
                return last_ = entry;
            }
            if (stack_.empty())
                return nullptr;
            node_ = stack_.back().node;
            next_ = stack_.back().next;
            stack_.pop_back();
        }
    }

    // Of the node next() returned last: its depth (1 for a child of the start), its parent and
    // its index in the parent's list.
    std::size_t depth() const noexcept { return stack_.size() + 1; }
    Element& parent() const noexcept { return *node_; }
    std::uint32_t index() const noexcept { return next_ - 1; }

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
    bool skipRuns_ = false;
};

// Where a fixed-tree walk stands: the node's parent (null for the start), its index in the
// parent's list, and its depth below the start.
struct WalkPlace {
    Element* parent;
    std::uint32_t index;
    std::size_t depth;
};

// Calls `enter` with the place, or with the depth alone when that is all it takes.
template <class Enter>
Visit enterAt(Enter& enter, Element& node, const WalkPlace& at) {
    if constexpr (std::is_invocable_v<Enter&, Element&, const WalkPlace&>)
        return enter(node, at);
    else
        return enter(node, at.depth);
}

// A leave that does nothing: the walk then keeps no frame for a node without children.
struct NoLeave {
    void operator()(Element&) const noexcept {}
};

// What a fixed-tree walk does with white space stored as runs (child_list.hpp). By default it
// hands out text nodes, made as their lists are reached; a walk given a run handler (called
// with the run's text, in its place) reads the runs as they are stored.
struct RunsAsNodes {};
// The run handler of a walk whose visitor takes nothing from white-space text nodes.
struct SkipRuns {
    void operator()(std::string_view) const noexcept {}
};

// Calls `enter(node, depth)` (or `enter(node, place)`) for `start` (depth 0, when `includeStart`)
// and every node below it, in pre-order, and `leave(node)` after the children of each node
// entered with Visit::into (`start` included only when it was entered); `run(text)` for each
// white-space run when given one (see RunsAsNodes). A fixed tree: nothing is held.
template <ChildOrder order = ChildOrder::first, class Enter, class Leave = NoLeave,
          class Run = RunsAsNodes>
void walkFixedTree(Element& start, bool includeStart, Enter&& enter, Leave&& leave = {},
                   Run&& run = {}) {
    constexpr bool leaves = !std::is_same_v<std::remove_cvref_t<Leave>, NoLeave>;
    constexpr bool runsAsNodes = std::is_same_v<std::remove_cvref_t<Run>, RunsAsNodes>;
    if (includeStart && enterAt(enter, start, WalkPlace{nullptr, 0, 0}) != Visit::into)
        return;
    // The list being read and how many children were taken from it stay in locals; the frames
    // above hold the lists further up.
    struct Frame {
        Element* node;
        std::uint32_t taken; // children taken from the list's front (or, last first, its end)
    };
    std::vector<Frame> stack;
    Element* node = &start;
    std::uint32_t taken = 0;
    for (;;) {
        const std::uint32_t count = NodeAccess::childCount(*node);
        if (taken < count) {
            const std::uint32_t at = order == ChildOrder::first ? taken : count - 1 - taken;
            ++taken;
            Element* entry;
            if constexpr (runsAsNodes) {
                entry = NodeAccess::child(*node, at);
            } else {
                entry = NodeAccess::storedChild(*node, at);
                if (NodeAccess::isTextRun(entry)) {
                    run(NodeAccess::textRun(entry));
                    continue;
                }
            }
            Element& child = *entry;
            const Visit v = enterAt(enter, child, WalkPlace{node, at, stack.size() + 1});
            if (v == Visit::stop)
                return;
            if (v == Visit::into && (leaves || NodeAccess::childCount(child) != 0)) {
                stack.push_back({node, taken});
                node = &child;
                taken = 0;
            }
            continue;
        }
        Element& done = *node;
        if (stack.empty()) {
            if constexpr (leaves)
                if (includeStart)
                    leave(done);
            return;
        }
        node = stack.back().node;
        taken = stack.back().taken;
        stack.pop_back();
        if constexpr (leaves)
            leave(done);
    }
}

// The same order in a live tree: every node on the path is held, each list is read afresh at
// every step, and the visitor may change the tree. `enter(node, depth)` and `leave(node)` as
// walkFixedTree's.
template <class Enter, class Leave = NoLeave>
void walkLiveTree(Element& start, bool includeStart, Enter&& enter, Leave&& leave = {}) {
    const Ref<Element> held(&start);
    if (includeStart && enter(start, std::size_t{0}) != Visit::into)
        return;
    struct Frame {
        Ref<Element> node;
        std::uint32_t next;
    };
    std::vector<Frame> path;
    path.push_back({held, 0});
    while (!path.empty()) {
        Frame& top = path.back();
        if (top.next < NodeAccess::childCount(*top.node)) {
            Ref<Element> child(NodeAccess::child(*top.node, top.next++));
            const Visit v = enter(*child, path.size());
            if (v == Visit::stop)
                return;
            if (v == Visit::into)
                path.push_back({std::move(child), 0});
            continue;
        }
        const Ref<Element> done = std::move(top.node);
        path.pop_back();
        if (includeStart || !path.empty())
            leave(*done);
    }
}

} // namespace quill::dom::detail
