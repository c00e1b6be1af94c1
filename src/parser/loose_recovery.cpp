#include "loose_recovery.hpp"

#include "quill/dom/element_stream.hpp"

namespace quill::dom::detail {

bool anyNodeNamed(std::span<Element* const> nodes, std::string_view name) {
    for (Element* node : nodes) {
        if (node->tagName() == name)
            return true;
        if (NodeAccess::childCount(*node) == 0)
            continue;
        ElementStream walk(*node);
        for (walk.advance(); !walk.atEnd(); walk.advance())
            if (walk.currentNode().tagName() == name)
                return true;
    }
    return false;
}

} // namespace quill::dom::detail
