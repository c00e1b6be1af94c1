/*
 * Empties an element, then appends the given text to it.
 */
#pragma once
#include "quill/dom/node.hpp"
namespace quill::dom {
inline void setInnerText(Element& e, std::string_view text) {
    e.clearChildren();
    e.appendTextNode(text);
}
} // namespace quill::dom
