#include "markup_parser.hpp"

#include "quill/dom/element_stream.hpp"

namespace quill::dom::detail {

namespace {
bool isParagraph(const Element& e) noexcept {
    return e.tagName() == "p";
}
} // namespace

void repairParagraphs(Element& root) {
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

} // namespace quill::dom::detail
