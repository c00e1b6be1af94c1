// The byte-level pieces every UTF-8 path shares: the one UTF-8 encoder and the one word loader.
// Header-only so that the hot loops of other layers inline them and constant tables can use them.
#pragma once

#include "quill/export.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quill::dom::utf8 {

// Whether UTF-8 can hold `cp`: a Unicode scalar value (no surrogate, at most U+10FFFF).
constexpr bool isEncodable(char32_t cp) noexcept {
    return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
}

// Throws UtfError for a `cp` UTF-8 cannot hold: "Encoding a surrogate code point in UTF-8" or
// "Encoding an invalid code point in UTF-8", followed by ": " and `context` when that is not empty.
[[noreturn]] QUILL_API void throwUnencodable(char32_t cp, std::string_view context = {});

// Writes `cp` as UTF-8 at `out` (1 to 4 bytes) and returns the end of what it wrote. `cp` must be
// encodable; `out` needs room for four bytes.
constexpr char* encode(char* out, char32_t cp) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return out + 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return out + 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return out + 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return out + 4;
}

} // namespace quill::dom::utf8

namespace quill::dom::detail {

// The eight bytes at `p` as one word in native byte order; `p` needs no alignment.
inline std::uint64_t load64(const void* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Copies `n` bytes from `from` to `to` (not overlapping) without a call for the short strings
// writers copy most: tag names, white space between tags.
inline void copyBytes(char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        const std::uint64_t head = load64(from);
        const std::uint64_t tail = load64(from + n - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace quill::dom::detail
