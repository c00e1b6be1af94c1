/*
 * Compares whole pieces between separators, so "foobar" has no piece "foo".
 */
#include "attribute_tests.hpp"

namespace quill::dom {

bool hasPiece(std::string_view value, std::string_view word, char separator) noexcept {
    // Without this, an empty word would match an empty value.
    if (value.empty())
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find(separator, start);
        if (value.substr(start, end - start) == word)
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

} // namespace quill::dom
