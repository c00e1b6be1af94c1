#include "markup_parser.hpp"

#include "quill/dom/error.hpp"

#include <algorithm>

namespace quill::dom::detail {

std::uint64_t LineMap::lineOf(std::size_t offset) const noexcept {
    std::int64_t feeds = std::count(text_, text_ + offset, '\n');
    for (const Fixup& f : fixups_) {
        if (f.end > offset)
            break;
        feeds += f.removed;
    }
    return static_cast<std::uint64_t>(1 + feeds);
}

void failAt(const LineMap& lines, std::size_t offset, MarkupError::Kind kind,
            std::string_view detail) {
    const std::uint64_t line = lines.lineOf(offset);
    std::string message =
        "char " + std::to_string(offset) + " (line " + std::to_string(line) + "): ";
    message.append(detail);
    throw MarkupError(std::move(message), kind, {offset, line});
}

} // namespace quill::dom::detail
