// Byte classes for the markup scans: one table lookup decides whether a byte ends a name, is
// parser white space or needs case folding.
#pragma once

#include <array>
#include <cstdint>

namespace quill::dom::detail::chars {

enum : std::uint8_t {
    space = 1,       // space, line feed, tab: the parser's white space (CR is not)
    tagNameEnd = 2,  // ends a tag name: > / and white space
    attrNameEnd = 4, // ends an attribute name: > / = and white space
    upper = 8,       // A-Z
    high = 16,       // bytes of multi-byte UTF-8 sequences
};

inline constexpr std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (const char c : {' ', '\n', '\t'})
        t[static_cast<unsigned char>(c)] = space | tagNameEnd | attrNameEnd;
    t['>'] = tagNameEnd | attrNameEnd;
    t['/'] = tagNameEnd | attrNameEnd;
    t['='] = attrNameEnd;
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        t[c] = upper;
    for (unsigned c = 0x80; c < 0x100; ++c)
        t[c] = high;
    return t;
}();

inline std::uint8_t of(char c) noexcept {
    return table[static_cast<unsigned char>(c)];
}
inline bool isSpace(char c) noexcept {
    return of(c) & space;
}

} // namespace quill::dom::detail::chars
