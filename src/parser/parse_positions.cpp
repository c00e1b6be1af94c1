/*
 * Reports malformed markup by throwing an error that carries its position both in the message and
 * as a TextPosition.
 */
#include "markup_parser.hpp"

#include "quill/dom/error.hpp"

namespace quill::dom::detail {

void failAt(const LineMap& lines, std::size_t offset, MarkupError::Kind kind,
            std::string_view detail) {
    const TextPosition where = lines.positionOf(offset);
    // The offset is printed unchanged; only the line number comes from the map.
    std::string message =
        "char " + std::to_string(offset) + " (line " + std::to_string(where.line) + "): ";
    message.append(detail);
    throw MarkupError(std::move(message), kind, where);
}

} // namespace quill::dom::detail
