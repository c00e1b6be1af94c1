// Text helpers shared by the style readers.
#pragma once

#include <string>
#include <string_view>

namespace quill::dom::detail {

// `text` with every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Calls `piece` with each piece of `text` between the separators `sep` (n separators give n + 1
// pieces).
template <class F>
void forEachPiece(std::string_view text, char sep, F&& piece) {
    for (;;) {
        const std::size_t at = text.find(sep);
        piece(text.substr(0, at));
        if (at == std::string_view::npos)
            return;
        text.remove_prefix(at + 1);
    }
}

} // namespace quill::dom::detail
