#include "node_access.hpp"
#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

// Placeholder until this layer is written.
#define QUILL_PENDING throw ::quill::dom::Error("pending")

namespace quill::dom {

Element& Element::clearChildren() {
    QUILL_PENDING;
}
Element& Element::appendNewChild(std::string_view, const Ref<Element>&) {
    QUILL_PENDING;
}
void Element::appendAll(const NodeList&) {
    QUILL_PENDING;
}
Element& Element::insertBefore(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
Element& Element::insertAfter(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
Element& Element::replaceChild(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
TextNode& Element::appendTextNode(std::string_view) {
    QUILL_PENDING;
}
void Element::moveTo(const Ref<Element>&) {
    QUILL_PENDING;
}
void Element::placeAfter(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
NodeList Element::takeChildrenFrom(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
Element& Element::prepend(const Ref<Element>&) {
    QUILL_PENDING;
}
void Element::rawContent(std::string_view) {
    QUILL_PENDING;
}
Element& Element::swapChild(const Ref<Element>&, const Ref<Element>&) {
    QUILL_PENDING;
}
Element& Element::removeChild(const Ref<Element>&) {
    QUILL_PENDING;
}
NodeList Element::removeChildren() {
    QUILL_PENDING;
}
void Element::replaceChild(const Ref<Element>&, const NodeList&) {
    QUILL_PENDING;
}
void Element::replaceWithChildren() {
    QUILL_PENDING;
}
Element& Element::remove() {
    QUILL_PENDING;
}
Element& Element::wrapWith(const Ref<Element>&) {
    QUILL_PENDING;
}
Element& Element::replaceWith(const Ref<Element>&) {
    QUILL_PENDING;
}
TextNode& Element::outerText(std::string_view) {
    QUILL_PENDING;
}
Ref<Element> Element::cloneDeep() const {
    QUILL_PENDING;
}
Ref<Element> Element::cloneNode(bool) const {
    QUILL_PENDING;
}

} // namespace quill::dom
