#include "markup_parser.hpp"

#include "quill/dom/element_stream.hpp"

#include <span>
#include <vector>

namespace quill::dom::detail {

namespace {

bool isParagraph(const Element& e) noexcept {
    return e.tagName() == "p";
}

// The walk of the tree with remove and insertAfter, for trees that observers may have changed
// while they were built.
void repairAnyTree(Element& root) {
    ElementStream walk(root);
    while (!walk.atEnd()) {
        Element& node = walk.currentNode();
        Element* parent = node.parentNode();
        if (parent && isParagraph(node) && isParagraph(*parent)) {
            // Without a grandparent there is nowhere to move the paragraph to.
            if (Element* grandparent = parent->parentNode()) {
                const Ref<Element> moved(node);
                const Ref<Element> reference(*parent);
                node.remove();
                grandparent->insertAfter(reference, moved);
                walk.currentRemoved();
            }
        }
        walk.advance();
    }
}

// Gives `parent` the list `nodes` in place of its old one, one pass over each. The nodes of
// the old list that stay have their links cleared meanwhile, so that dropping the old slots
// detaches nothing that stays.
void rewriteList(Element& parent, std::span<Element* const> nodes) {
    const std::uint32_t old = NodeAccess::childCount(parent);
    for (std::uint32_t i = 0; i < old; ++i) {
        Element& child = *NodeAccess::child(parent, i);
        if (child.parentNode() == &parent)
            NodeAccess::setParent(child, nullptr);
    }
    NodeAccess::spliceChildren(parent, 0, old, nodes);
    for (Element* node : nodes)
        NodeAccess::setParent(*node, &parent);
}

// The same walk over a tree in which every node sits in exactly one child list, once, and its
// parent link names that list's owner. Each list is read once and written once when its walk
// ends: moving paragraphs one by one with remove and insertAfter (or even by index) shifts the
// rest of both lists at every move, which makes many paragraphs in one paragraph quadratic.
void repairParsedTree(Element& root) {
    struct Frame {
        Element* node;
        std::uint32_t next;   // the next child of the old list to visit
        std::size_t keptFrom; // where the node's new list starts on `kept`
        bool changed;         // a child moved out or in
        // Paragraphs moved here from below, each directly after the child being visited: the
        // last one moved comes next.
        std::vector<Element*> arrived;
    };
    // Moved paragraphs are held from leaving their old list until the walk ends.
    std::vector<Ref<Element>> moved;
    std::vector<Frame> stack;
    std::vector<Element*> kept;
    stack.push_back({&root, 0, 0, false, {}});
    while (!stack.empty()) {
        Frame& top = stack.back();
        Element& parent = *top.node;
        Element* node;
        if (!top.arrived.empty()) {
            node = top.arrived.back();
            top.arrived.pop_back();
        } else if (top.next < NodeAccess::childCount(parent)) {
            node = NodeAccess::child(parent, top.next++);
        } else {
            if (top.changed)
                rewriteList(parent, std::span<Element* const>(kept).subspan(top.keptFrom));
            kept.resize(top.keptFrom);
            stack.pop_back();
            continue;
        }
        if (stack.size() >= 2 && isParagraph(*node) && isParagraph(parent)) {
            Frame& outer = stack[stack.size() - 2];
            moved.emplace_back(node);
            NodeAccess::linkInto(*outer.node, *node);
            outer.arrived.push_back(node);
            outer.changed = true;
            top.changed = true;
            continue;
        }
        kept.push_back(node);
        if (NodeAccess::childCount(*node) != 0)
            stack.push_back({node, 0, kept.size(), false, {}});
    }
}

} // namespace

void repairParagraphs(Element& root, bool builtByParserAlone) {
    if (builtByParserAlone)
        repairParsedTree(root);
    else
        repairAnyTree(root);
}

} // namespace quill::dom::detail
