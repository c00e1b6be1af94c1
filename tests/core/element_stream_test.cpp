/*
 * Exercises the walk over a node and its descendants in document order, which keeps its way back
 * up in an explicit stack and so does not recurse. A stream stands on a current node; advance()
 * moves on, currentRemoved() adjusts it after the current node was taken out, and a range-based
 * loop continues from wherever it stands. The walk tests compare names or node addresses with an
 * expected order. The Stack tests use the record stack alone, because its switch from inline to
 * heap storage matters for deep trees.
 */
#include <quill/dom/document.hpp>
#include <quill/dom/element_stream.hpp>
#include <quill/dom/node.hpp>

#include "node_access.hpp"

#include <gtest/gtest.h>

#include "support/leak_checked_test.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

using namespace quill::dom;
using detail::NodeAccess;

// Only the single-pass category is required: looping over a stream moves the stream itself, so a
// second pass over it would find nothing left.
static_assert(std::input_iterator<ElementStream::iterator>);
static_assert(std::ranges::input_range<ElementStream>);

namespace {

class ElementStreamTest : public quill::dom::testing::LeakCheckedTest {
protected:
    // Appends a new element named `tag` to `parent` and returns it.
    Element& add(Element& parent, std::string_view tag) {
        // The document's Ref is a temporary; the parent's list keeps the child alive, so the
        // returned reference is good only while the child stays in the tree.
        return parent.appendChild(doc_.createElement(tag));
    }

    // The tag names of the walk, by the explicit loop.
    static std::vector<std::string> walk(Element& start) {
        std::vector<std::string> names;
        for (ElementStream s(start); !s.atEnd(); s.advance())
            names.emplace_back(s.currentNode().tagName());
        return names;
    }

    // Belongs to the fixture and therefore outlives the Refs that a test body declares.
    Document doc_;
};

using Names = std::vector<std::string>;

TEST_F(ElementStreamTest, NodeWithoutChildrenIsYieldedOnce) {
    Ref<Element> leaf = doc_.createElement("br");
    ElementStream s = leaf->subtree();
    ASSERT_FALSE(s.atEnd());
    EXPECT_EQ(&s.currentNode(), leaf.get());
    s.advance();
    EXPECT_TRUE(s.atEnd());
    // Advancing a finished stream must leave it finished, so callers may do so without checking
    // first.
    s.advance();
    EXPECT_TRUE(s.atEnd());

    // The start may be a text node too; it has no children and is visited once.
    Ref<TextNode> text = doc_.createTextNode("t");
    EXPECT_EQ(walk(*text), Names{"#text"});
}

TEST_F(ElementStreamTest, PreOrderOverAllNodeKinds) {
    Ref<Element> div = doc_.createElement("div");
    Element& p = add(*div, "p");
    p.appendChild(doc_.createTextNode("hello"));
    Element& span = add(*div, "span");
    add(span, "b");
    add(span, "i");
    add(*div, "em");
    const Names expected{"div", "p", "#text", "span", "b", "i", "em"};
    EXPECT_EQ(walk(*div), expected);

    Names byRange;
    for (Element& n : div->subtree())
        byRange.emplace_back(n.tagName());
    EXPECT_EQ(byRange, expected);

    // A range started after some steps continues from where the stream stands.
    ElementStream s(*div);
    // Two steps lead from div over p to its text, so the loop below begins with "#text" and does
    // not repeat the first two.
    s.advance();
    s.advance();
    Names rest;
    for (Element& n : s)
        rest.emplace_back(n.tagName());
    EXPECT_EQ(rest, (Names{"#text", "span", "b", "i", "em"}));
    // The loop ran on s and not on a copy, so s is used up and begin() already equals end().
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(s.begin(), s.end());
}

TEST_F(ElementStreamTest, StaysInsideTheStartNode) {
    Ref<Element> root = doc_.createElement("root");
    Element& a = add(*root, "a");
    add(a, "a1");
    Element& a2 = add(a, "a2");
    add(a2, "a21");
    add(a, "a3");
    add(*root, "b");
    // Both starts have a following sibling in the tree, b for a and a3 for a2. Neither may appear,
    // since the walk must not climb above its start.
    EXPECT_EQ(walk(a), (Names{"a", "a1", "a2", "a21", "a3"}));
    EXPECT_EQ(walk(a2), (Names{"a2", "a21"}));
}

TEST_F(ElementStreamTest, DeepChainIsWalkedInOrderPastTheInlineStack) {
    // The depths lie on both sides of 64, where the inline stack is full, and just past 128, the
    // next capacity; 5000 needs several more growths.
    for (std::size_t depth : {63, 64, 65, 66, 100, 129, 5000}) {
        Ref<Element> top = doc_.createElement("n");
        std::vector<Element*> chain{top.get()};
        for (std::size_t i = 1; i < depth; ++i)
            chain.push_back(&add(*chain.back(), "n"));
        // Siblings after every level check that the way back up was kept.
        for (std::size_t i = 0; i < depth; ++i)
            add(*chain[i], "s");
        std::vector<Element*> expected(chain);
        // The tail is built from the deepest level upwards: a depth of 3 gives n0 n1 n2 s2 s1 s0.
        // Testing i before the decrement ends the unsigned countdown at 0 without wrapping.
        for (std::size_t i = depth; i-- > 0;)
            expected.push_back(chain[i]->lastChild());

        std::vector<Element*> seen;
        for (Element& n : top->subtree())
            seen.push_back(&n);
        // Compares addresses, because the repeated tag names could not show which level a node
        // belongs to.
        EXPECT_EQ(seen, expected) << depth;
    }
}

TEST_F(ElementStreamTest, UsesTheInlineStackUpTo64LevelsBelowTheStart) {
    Ref<Element> top = doc_.createElement("n");
    Element* last = top.get();
    // Adds 64 levels below the start. The start itself takes no record, so the walk needs exactly
    // 64 and still fits inline.
    for (int i = 0; i < 64; ++i)
        last = &add(*last, "n");
    // Walks the whole tree and keeps the largest record count and capacity seen on the way, as the
    // stack is shorter again by the time the walk ends.
    const auto largestStack = [&] {
        std::size_t capacity = 0, depth = 0;
        for (ElementStream s(*top); !s.atEnd(); s.advance()) {
            capacity = std::max(capacity, s.pending().capacity());
            depth = std::max(depth, s.pending().size());
        }
        return std::pair(depth, capacity);
    };
    using DepthAndCapacity = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(largestStack(), DepthAndCapacity(64, 64));
    // One level more asks for a 65th record, which doubles the capacity to 128.
    add(*last, "n");
    EXPECT_EQ(largestStack(), DepthAndCapacity(65, 128));
}

TEST_F(ElementStreamTest, MillionDeepChainIsWalkedCompletely) {
    constexpr std::size_t depth = 1'000'000;
    Ref<Element> top = doc_.createElement("n");
    detail::Region& region = NodeAccess::region(*top);
    std::vector<Element*> chain;
    chain.reserve(depth);
    chain.push_back(top.get());
    for (std::size_t i = 1; i < depth; ++i) {
        // Works with the low-level calls in place of appendChild, so linking the child into the
        // list and setting its parent are separate steps. Both are needed for a complete tree.
        Element* e = NodeAccess::createElement(region, "n", NodeAccess::owner(*top));
        NodeAccess::insertChildAt(*chain.back(), 0, *e);
        NodeAccess::setParent(*e, chain.back());
        chain.push_back(e);
    }
    std::size_t i = 0;
    bool inOrder = true;
    // One flag replaces a million expectations. The bound is tested before chain is indexed, and
    // after the first mismatch i no longer advances.
    for (Element& n : top->subtree())
        inOrder = inOrder && i < depth && &n == chain[i++];
    EXPECT_TRUE(inOrder);
    // Needed beside the flag: a walk that stops early would be in order as far as it went, but
    // would leave i below depth.
    EXPECT_EQ(i, depth);
}

TEST_F(ElementStreamTest, CurrentRemovedContinuesWithTheNextSibling) {
    Ref<Element> root = doc_.createElement("root");
    Element& a = add(*root, "a");
    add(a, "a1");
    add(a, "a2");
    Element& b = add(*root, "b");
    add(b, "b1");
    add(*root, "c");

    // Removing a node skips its subtree and goes on with the node that took its place.
    Names seen;
    for (ElementStream s(*root); !s.atEnd(); s.advance()) {
        Element& n = s.currentNode();
        seen.emplace_back(n.tagName());
        if (n.tagName() == "a1" || n.tagName() == "b") {
            // The parent is fetched before the erase, since n may no longer exist afterwards. The
            // stream is told right after the erase and before the loop advances, because another
            // node now has the removed one's index.
            Element& parent = *n.parentNode();
            NodeAccess::eraseChildAt(parent, NodeAccess::indexOf(parent, n));
            s.currentRemoved();
        }
    }
    // After a1 goes, a2 has index 0 and comes next. After b goes, c follows directly and b1 is not
    // visited.
    EXPECT_EQ(seen, (Names{"root", "a", "a1", "a2", "b", "c"}));
    EXPECT_EQ(walk(*root), (Names{"root", "a", "a2", "c"}));

    // Removing the last child goes on as if its parent had no further children.
    seen.clear();
    for (ElementStream s(*root); !s.atEnd(); s.advance()) {
        Element& n = s.currentNode();
        seen.emplace_back(n.tagName());
        if (n.tagName() == "a2") {
            // Index 0 is a2, because a1 was removed in the first walk. With no sibling left in a,
            // the walk climbs and continues with c.
            NodeAccess::eraseChildAt(a, 0);
            s.currentRemoved();
        }
    }
    EXPECT_EQ(seen, (Names{"root", "a", "a2", "c"}));
    EXPECT_EQ(walk(*root), (Names{"root", "a", "c"}));
}

TEST_F(ElementStreamTest, CurrentRemovedOnTheStartNodeFinishes) {
    Ref<Element> root = doc_.createElement("root");
    Element& a = add(*root, "a");
    add(a, "a1");
    add(*root, "b");
    ElementStream s(a);
    // Nothing is erased here; the call alone ends the walk, although a has a child and a following
    // sibling. Neither may be entered afterwards.
    s.currentRemoved();
    EXPECT_TRUE(s.atEnd());
    s.advance();
    EXPECT_TRUE(s.atEnd());
}

TEST(ElementStreamStack, GrowsByDoublingBelow4096ThenBy4096) {
    ElementStream::Stack stack;
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.capacity(), 64u);
    std::vector<std::size_t> capacities{stack.capacity()};
    // A null node is enough, because the stack stores records without looking at the node.
    Element* fake = nullptr;
    for (std::int32_t i = 0; i < 20000; ++i) {
        stack.push({fake, i});
        // Notes each new capacity once. It doubles from 64 to 4096 and then rises by 4096, so
        // 20000 records end in room for 20480.
        if (stack.capacity() != capacities.back())
            capacities.push_back(stack.capacity());
        ASSERT_EQ(stack.peek().childIndex, i);
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                                    12288, 16384, 20480}));
    // Copied while full and checked after the original has been emptied, which would expose
    // storage shared between the two.
    ElementStream::Stack copy = stack;
    for (std::int32_t i = 20000; i-- > 0;)
        ASSERT_EQ(stack.pop().childIndex, i);
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(copy.size(), 20000u);
    EXPECT_EQ(copy.peek().childIndex, 19999);
}

TEST(ElementStreamStack, CopiesAndMovesKeepTheRecords) {
    // Covers an empty stack, a partly and an exactly full inline one, the first size that needs
    // the heap, and one that has grown several times.
    for (std::int32_t n : {0, 3, 64, 65, 300}) {
        ElementStream::Stack original;
        for (std::int32_t i = 0; i < n; ++i)
            original.push({nullptr, i});
        ElementStream::Stack copied(original);
        // The assignment through alias is a self-assignment, which must not release or empty the
        // records it is about to copy.
        ElementStream::Stack& alias = copied;
        copied = alias;
        // Targets that hold records already, inline and on the heap.
        ElementStream::Stack assigned;
        // The index -7 is pushed nowhere else, so a leftover from the target's old contents would
        // be noticed.
        assigned.push({nullptr, -7});
        assigned = original;
        ElementStream::Stack moved(std::move(original));
        EXPECT_TRUE(original.isEmpty());
        ElementStream::Stack moveAssigned;
        // With 200 records the target already owns heap storage, which the move assignment has to
        // replace even when the source is small and inline.
        for (int i = 0; i < 200; ++i)
            moveAssigned.push({nullptr, -7});
        moveAssigned = std::move(moved);
        // Pops each result down to nothing, which checks count and order, then pushes once more to
        // show that the storage still takes records.
        for (ElementStream::Stack* s : {&copied, &assigned, &moveAssigned}) {
            ASSERT_EQ(s->size(), static_cast<std::size_t>(n));
            for (std::int32_t i = n; i-- > 0;)
                ASSERT_EQ(s->pop().childIndex, i);
            EXPECT_TRUE(s->isEmpty());
            // Storage stays usable after the records are gone.
            s->push({nullptr, 42});
            EXPECT_EQ(s->peek().childIndex, 42);
        }
    }
}

TEST_F(ElementStreamTest, CopiedStreamWalksOnIndependently) {
    Ref<Element> top = doc_.createElement("n");
    Element* last = top.get();
    // A hundred levels put the walk past the inline stack. The tail under the top node is reached
    // through the bottom record, so a copy that lost its lowest records would miss it.
    for (int i = 0; i < 100; ++i)
        last = &add(*last, "n");
    add(*top, "tail");
    ElementStream s(*top);
    for (int i = 0; i < 80; ++i)
        s.advance();
    ElementStream copy = s;
    std::size_t rest = 0, restOfCopy = 0;
    for (; !s.atEnd(); s.advance())
        ++rest;
    for ([[maybe_unused]] Element& n : copy)
        ++restOfCopy;
    // The tree has 102 nodes: the top, 100 below it and the tail. After 80 steps the current node
    // is number 81, leaving 22 with itself included. The copy counts the same although s was
    // finished first.
    EXPECT_EQ(rest, 22u);
    EXPECT_EQ(restOfCopy, 22u);
}

} // namespace
