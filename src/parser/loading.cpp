#include "node_access.hpp"
#include "quill/dom/element_stream.hpp"
#include "quill/dom/error.hpp"

// Placeholder until this layer is written.
#define QUILL_PENDING throw ::quill::dom::Error("pending")

namespace quill::dom {

void Document::parseLoose(std::string) {
    QUILL_PENDING;
}
void Document::parse(std::string, bool, bool, std::optional<std::string_view>) {
    QUILL_PENDING;
}
Ref<TextNode> TextNode::fromMarkupText(const Document*, std::string_view) {
    QUILL_PENDING;
}

} // namespace quill::dom
