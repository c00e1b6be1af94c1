#include "node_access.hpp"
#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

// Placeholder until this layer is written.
#define QUILL_PENDING throw ::quill::dom::Error("pending")

namespace quill::dom {

std::optional<std::string_view> Element::getAttribute(std::string_view) const {
    QUILL_PENDING;
}
Element& Element::setAttribute(std::string_view, std::string_view) {
    QUILL_PENDING;
}
bool Element::hasAttribute(std::string_view) const {
    QUILL_PENDING;
}
Element& Element::removeAttribute(std::string_view) {
    QUILL_PENDING;
}
std::string_view Element::className() const {
    QUILL_PENDING;
}
Element& Element::className(std::string_view) {
    QUILL_PENDING;
}
std::vector<std::string> Element::classes() const {
    QUILL_PENDING;
}
Element& Element::addClass(std::string_view) {
    QUILL_PENDING;
}
Element& Element::removeClass(std::string_view) {
    QUILL_PENDING;
}
bool Element::hasClass(std::string_view) const {
    QUILL_PENDING;
}
DataSet Element::dataset() {
    QUILL_PENDING;
}
std::vector<std::string> Element::classNameList() const {
    QUILL_PENDING;
}

} // namespace quill::dom
