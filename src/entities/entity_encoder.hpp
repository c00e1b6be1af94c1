// The escaping loop of encodeEntities, writing into memory the caller has made room in, for
// writers that fill their own buffers. Inline: writers call it for every text node.
#pragma once

#include "text_bytes.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quill::dom::detail {

// The room encodeEntitiesTo needs for `size` bytes of text: "&quot;" is the longest replacement
// of one byte, and the scan stores whole words.
constexpr std::size_t encodedRoom(std::size_t size) noexcept {
    return 6 * size + 8;
}

// Bytes the encoder replaces: NUL, '"', '&', '<', '>' and every byte of a non-ASCII sequence.
inline constexpr auto kEncodeSpecial = [] {
    std::array<bool, 256> t{};
    for (unsigned c : {0u, unsigned('"'), unsigned('&'), unsigned('<'), unsigned('>')})
        t[c] = true;
    for (unsigned c = 0x80; c < 256; ++c)
        t[c] = true;
    return t;
}();

// A word with bit 7 set in each byte the encoder replaces: a zero byte in the word itself, in its
// '<'/'>' folding or in its '"'/'&' folding (as in blockNeedsEncoding), or a non-ASCII byte. Below
// the first such byte no bit is set, so the lowest set bit finds it.
inline std::uint64_t encodeSpecialBits(std::uint64_t word) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v; };
    const std::uint64_t angle = (word | 0x0202020202020202ull) ^ 0x3E3E3E3E3E3E3E3Eull;
    const std::uint64_t quoteOrAmp = (word | 0x0404040404040404ull) ^ 0x2626262626262626ull;
    return (zeroBytes(word) | zeroBytes(angle) | zeroBytes(quoteOrAmp) | word) &
           0x8080808080808080ull;
}

// The index of the first byte in memory order that `bits` (from encodeSpecialBits, not zero)
// marks.
inline std::size_t firstMarked(std::uint64_t bits) noexcept {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(bits)) / 8;
}

// The replacements of the special ASCII bytes, padded so that each is stored as one word; NUL and
// non-ASCII bytes have none here (they become numeric references).
struct Replacement {
    char bytes[8];
    std::uint8_t size;
};
inline constexpr auto kReplacements = [] {
    std::array<Replacement, 256> t{};
    t['&'] = {"&amp;", 5};
    t['<'] = {"&lt;", 4};
    t['>'] = {"&gt;", 4};
    t['"'] = {"&quot;", 6};
    return t;
}();

// Writes the numeric reference for the NUL or the UTF-8 sequence at `pos` and moves `pos` past it.
// Throws UtfError for an ill-formed sequence.
char* writeNumericReference(std::string_view text, std::size_t& pos, char* out);

// Copies the bytes from `pos` up to the next special byte (or the end) to `out`, advancing both.
// Words are stored whole before they are checked: the special byte's replacement then overwrites
// the tail of the store, and plain text costs one load, one store and one test per eight bytes.
inline void copyPlain(std::string_view text, std::size_t& pos, char*& out) noexcept {
    const char* s = text.data();
    const std::size_t n = text.size();
    while (pos + 8 <= n) {
        const std::uint64_t word = load64(s + pos);
        std::memcpy(out, &word, 8);
        if (const std::uint64_t bits = encodeSpecialBits(word)) {
            const std::size_t plain = firstMarked(bits);
            out += plain;
            pos += plain;
            return;
        }
        out += 8;
        pos += 8;
    }
    while (pos < n && !kEncodeSpecial[static_cast<unsigned char>(s[pos])])
        *out++ = s[pos++];
}

// Writes `text` escaped as encodeEntities escapes it at `out`, which has encodedRoom(text.size())
// bytes of room, and returns the end of what it wrote. Throws UtfError as encodeEntities does; the
// bytes at `out` are then unspecified.
inline char* encodeEntitiesTo(std::string_view text, char* out) {
    std::size_t pos = 0;
    for (;;) {
        copyPlain(text, pos, out);
        if (pos == text.size())
            return out;
        const Replacement& r = kReplacements[static_cast<unsigned char>(text[pos])];
        if (r.size) {
            std::memcpy(out, r.bytes, 8);
            out += r.size;
            ++pos;
        } else {
            out = writeNumericReference(text, pos, out);
        }
    }
}

} // namespace quill::dom::detail
