#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"

#define QUILL_PENDING throw ::quill::dom::Error("pending")

namespace quill::dom {

DecodedText decodeEntities(std::string_view, bool) {
    QUILL_PENDING;
}
std::size_t decodeEntitiesInPlace(std::span<char>, bool) {
    QUILL_PENDING;
}
char32_t resolveEntity(std::u32string_view) {
    QUILL_PENDING;
}
std::uint32_t parseHexNumber(std::string_view) {
    QUILL_PENDING;
}
TextBuffer::Span encodeEntities(std::string_view, TextBuffer&) {
    QUILL_PENDING;
}
std::string encodeEntities(std::string_view) {
    QUILL_PENDING;
}

} // namespace quill::dom
