/*
 * Converts little-endian UTF-16 and UTF-32 to UTF-8 in a measuring pass and a writing pass. The
 * measuring functions validate the units and return the exact output size, or report a Fault that
 * the converter hands to raise before anything is allocated. The writing loops rely on that: they
 * check neither surrogate pairing nor room in the output, so both passes must agree on what is
 * valid and how long it becomes. Blocks of ASCII are recognised by testing eight input bytes at
 * once.
 */
#include "codecs.hpp"
#include "quill/dom/error.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace quill::characterencodings::detail {

namespace {

constexpr bool littleEndian = std::endian::native == std::endian::little;

// Four UTF-16 LE units that are all below U+0080: every high byte zero, no low byte above 7F.
constexpr std::uint64_t utf16NonAscii =
    littleEndian ? 0xFF80FF80FF80FF80ULL : 0x80FF80FF80FF80FFULL;
// Two UTF-32 LE values below U+0080.
constexpr std::uint64_t utf32NonAscii =
    littleEndian ? 0xFFFFFF80FFFFFF80ULL : 0x80FFFFFF80FFFFFFULL;

// `i` counts units, not bytes. memcpy is used because the input is a byte string and need not be
// aligned for 16-bit reads.
inline char32_t unit16(const unsigned char* s, std::size_t i) noexcept {
    if constexpr (littleEndian) {
        std::uint16_t u;
        std::memcpy(&u, s + 2 * i, 2);
        return u;
    } else {
        return static_cast<char32_t>(s[2 * i]) | static_cast<char32_t>(s[2 * i + 1]) << 8;
    }
}

inline char32_t unit32(const unsigned char* s, std::size_t i) noexcept {
    if constexpr (littleEndian) {
        std::uint32_t u;
        std::memcpy(&u, s + 4 * i, 4);
        return u;
    } else {
        const unsigned char* p = s + 4 * i;
        return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
               static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
    }
}

// The subtraction is unsigned, so values below D800 wrap to huge numbers and one comparison covers
// both ends: 0x41 fails by wrapping, and 0xE000 fails because it gives exactly 0x800.
inline bool isSurrogate(char32_t u) noexcept {
    return u - 0xD800 < 0x800;
}
inline bool isLowSurrogate(char32_t u) noexcept {
    return u - 0xDC00 < 0x400;
}

// Holds below U+10000 and for non-surrogates: U+0041 gives 1, U+00E9 gives 2, U+20AC gives 3.
// Callers count the four-byte cases themselves.
inline std::size_t bmpLength(char32_t u) noexcept {
    return 1 + (u >= 0x80) + (u >= 0x800);
}

// Stores the four bytes of `v`, lowest first.
inline void store4(char* p, std::uint32_t v) noexcept {
    if constexpr (littleEndian) {
        std::memcpy(p, &v, 4);
    } else {
        for (int k = 0; k < 4; ++k)
            p[k] = static_cast<char>(v >> (8 * k));
    }
}

enum class Fault { none, unpairedLow, badLow, highAtEnd, unencodable };

// `value` is the offending UTF-32 value for Fault::unencodable.
[[noreturn]] void raise(Fault fault, char32_t value = 0) {
    switch (fault) {
    case Fault::unpairedLow:
        throw dom::UtfError("unpaired surrogate UTF-16 value");
    case Fault::badLow:
        throw dom::UtfError("surrogate UTF-16 low value out of range");
    case Fault::highAtEnd:
        throw dom::UtfError("surrogate UTF-16 high value past end of string");
    default:
        dom::utf8::throwUnencodable(value);
    }
}

// The UTF-8 length of the UTF-16 text, or its first fault. Kept apart from the throwing code so
// the running total stays in a register.
std::size_t measureUtf16(const unsigned char* s, std::size_t units, Fault& fault) noexcept {
    // Text without surrogates, by far the most common, is measured by a loop without branches.
    // 32-bit sums over bounded chunks let the compiler vectorise it.
    std::size_t total = 0;
    std::uint32_t surrogates = 0;
    // A unit adds at most 3, so a chunk of 1 << 20 units sums to at most 3,145,728 and cannot
    // overflow 32 bits.
    for (std::size_t chunk = 0; chunk < units; chunk += 1 << 20) {
        const std::size_t end = std::min(units, chunk + (1 << 20));
        std::uint32_t sum = 0;
        for (std::size_t i = chunk; i < end; ++i) {
            const std::uint32_t u = unit16(s, i);
            sum += 1 + (u >= 0x80) + (u >= 0x800);
            surrogates |= u - 0xD800 < 0x800;
        }
        total += sum;
    }
    // With surrogates present the sum is wrong, since each half was counted as 3 bytes and a pair
    // needs 4 rather than 6. The text is then measured again with its pairs checked.
    if (!surrogates)
        return total;

    total = 0;
    for (std::size_t i = 0; i < units;) {
        if (i + 4 <= units && (load64(s + 2 * i) & utf16NonAscii) == 0) {
            total += 4;
            i += 4;
            continue;
        }
        const char32_t u = unit16(s, i);
        if (isSurrogate(u)) {
            // The order matters: a low surrogate here has no high one before it, and the end of
            // the text must be ruled out before unit i + 1 is read.
            if (isLowSurrogate(u))
                fault = Fault::unpairedLow;
            else if (i + 1 == units)
                fault = Fault::highAtEnd;
            else if (!isLowSurrogate(unit16(s, i + 1)))
                fault = Fault::badLow;
            else {
                total += 4;
                i += 2;
                continue;
            }
            // This 0 is not a length; the caller must look at `fault` first.
            return 0;
        }
        total += bmpLength(u);
        ++i;
    }
    return total;
}

std::size_t measureUtf32(const unsigned char* s, std::size_t units, Fault& fault,
                         char32_t& bad) noexcept {
    std::size_t total = 0;
    for (std::size_t i = 0; i < units;) {
        if (i + 2 <= units && (load64(s + 4 * i) & utf32NonAscii) == 0) {
            total += 2;
            i += 2;
            continue;
        }
        const char32_t cp = unit32(s, i);
        // A surrogate fails this test and also the next, which starts at 0x10000, so it ends up as
        // unencodable along with values above 0x10FFFF.
        if (cp < 0x10000 && !isSurrogate(cp)) {
            total += bmpLength(cp);
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            total += 4;
        } else {
            fault = Fault::unencodable;
            bad = cp;
            return 0;
        }
        ++i;
    }
    return total;
}

} // namespace

// Two passes: the first checks the units and sizes the result, the second writes it unchecked.
std::string utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        throw dom::Error("array cast misalignment");
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    Fault fault = Fault::none;
    const std::size_t total = measureUtf16(s, units, fault);
    if (fault != Fault::none)
        raise(fault);

    // Exactly the measured size, with no slack, so each step below may write just the bytes that
    // were counted for it.
    std::string out(total, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < units;) {
        if (i + 4 <= units && (load64(s + 2 * i) & utf16NonAscii) == 0) {
            const unsigned char* q = s + 2 * i;
            // The high bytes are known to be zero, so the four low bytes are packed together: 51
            // 00 75 00 69 00 6C 00 is written as 51 75 69 6C.
            store4(p, std::uint32_t{q[0]} | std::uint32_t{q[2]} << 8 | std::uint32_t{q[4]} << 16 |
                          std::uint32_t{q[6]} << 24);
            p += 4;
            i += 4;
            continue;
        }
        const char32_t u = unit16(s, i++);
        // The measuring pass has proved that a surrogate here is a high one followed by a low one,
        // so the second unit is read without a check. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (isSurrogate(u))
            p = dom::utf8::encode(p, 0x10000 + ((u - 0xD800) << 10) + (unit16(s, i++) - 0xDC00));
        else
            p = dom::utf8::encode(p, u);
    }
    return out;
}

std::string utf32LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 4 != 0)
        throw dom::Error("array cast misalignment");
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 4;
    Fault fault = Fault::none;
    char32_t bad = 0;
    const std::size_t total = measureUtf32(s, units, fault, bad);
    if (fault != Fault::none)
        raise(fault, bad);

    std::string out(total, '\0');
    char* p = out.data();
    // Each value has passed measureUtf32, so encode gets nothing it cannot write.
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t cp = unit32(s, i);
        p = dom::utf8::encode(p, cp);
    }
    return out;
}

} // namespace quill::characterencodings::detail
