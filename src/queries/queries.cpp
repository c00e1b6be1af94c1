#include "node_access.hpp"
#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

// Placeholder until this layer is written.
#define QUILL_PENDING throw ::quill::dom::Error("pending")

namespace quill::dom {

Element* Element::previousSibling(std::optional<std::string_view>) const {
    QUILL_PENDING;
}
Element* Element::nextSibling(std::optional<std::string_view>) const {
    QUILL_PENDING;
}
Ref<Element> Element::getElementById(std::string_view) {
    QUILL_PENDING;
}
Ref<Element> Element::querySelector(std::string_view) {
    QUILL_PENDING;
}
NodeList Element::querySelectorAll(std::string_view) {
    QUILL_PENDING;
}
NodeList Element::elementsMatching(std::string_view) {
    QUILL_PENDING;
}
NodeList Element::getElementsByClassName(std::string_view) {
    QUILL_PENDING;
}
NodeList Element::getElementsByTagName(std::string_view) {
    QUILL_PENDING;
}
Element& Element::requireFirstMatch(std::string_view, std::source_location) {
    QUILL_PENDING;
}
ElementCollection Document::matchCollection(std::string_view) const {
    QUILL_PENDING;
}
Ref<Element> Document::getElementById(std::string_view) const {
    QUILL_PENDING;
}
Ref<Element> Document::querySelector(std::string_view) const {
    QUILL_PENDING;
}
NodeList Document::querySelectorAll(std::string_view) const {
    QUILL_PENDING;
}
NodeList Document::elementsMatching(std::string_view) const {
    QUILL_PENDING;
}
NodeList Document::getElementsByTagName(std::string_view) const {
    QUILL_PENDING;
}
Element& Document::requireFirstMatch(std::string_view) const {
    QUILL_PENDING;
}

} // namespace quill::dom
