#include "markup_parser.hpp"

#include "quill/dom/element_stream.hpp"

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

// The same walk over a tree as the parser built it, where every node sits in exactly one child
// list, once, and its parent link names that list's owner. The walk then knows the position of
// each node in its parent, so a move costs no search: the searches of remove and insertAfter
// would make many paragraphs nested in one another cost quadratic time.
void repairParsedTree(Element& root) {
    struct Frame {
        Element* node;
        std::size_t child; // index of the child being visited
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        Element& parent = *top.node;
        if (top.child >= NodeAccess::childCount(parent)) {
            stack.pop_back();
            if (!stack.empty())
                ++stack.back().child;
            continue;
        }
        Element& node = *NodeAccess::child(parent, top.child);
        if (stack.size() >= 2 && isParagraph(node) && isParagraph(parent)) {
            Frame& outer = stack[stack.size() - 2];
            Element& grandparent = *outer.node;
            NodeAccess::eraseChildAt(parent, top.child);
            NodeAccess::setParent(node, nullptr);
            NodeAccess::insertChildAt(grandparent, outer.child + 1, node);
            NodeAccess::adopt(grandparent, node);
            continue; // the next child of `parent` now has the index of the moved one
        }
        stack.push_back({&node, 0});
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
