#include "codecs.hpp"
#include "quill/dom/error.hpp"

#include <bit>
#include <string>

namespace quill::characterencodings::detail {

namespace {

// Four UTF-16 LE units that are all below U+0080: every high byte zero, no low byte above 7F.
constexpr std::uint64_t utf16NonAscii =
    std::endian::native == std::endian::little ? 0xFF80FF80FF80FF80ULL : 0x80FF80FF80FF80FFULL;
// Two UTF-32 LE values below U+0080.
constexpr std::uint64_t utf32NonAscii =
    std::endian::native == std::endian::little ? 0xFFFFFF80FFFFFF80ULL : 0x80FFFFFF80FFFFFFULL;

inline char32_t unit16(const unsigned char* s, std::size_t i) noexcept {
    return static_cast<char32_t>(s[2 * i]) | static_cast<char32_t>(s[2 * i + 1]) << 8;
}

inline char32_t unit32(const unsigned char* s, std::size_t i) noexcept {
    const unsigned char* p = s + 4 * i;
    return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
           static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
}

inline std::size_t utf8Length(char32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// `cp` must be a scalar value.
inline char* put(char* p, char32_t cp) noexcept {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

inline bool isHighSurrogate(char32_t u) noexcept {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t u) noexcept {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// Two passes: the first checks the units and sizes the result, the second writes it unchecked.
std::string utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        throw dom::Error("array cast misalignment");
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;

    std::size_t total = 0;
    for (std::size_t i = 0; i < units;) {
        if (i + 4 <= units && (load64(s + 2 * i) & utf16NonAscii) == 0) {
            total += 4;
            i += 4;
            continue;
        }
        const char32_t u = unit16(s, i);
        if (isLowSurrogate(u))
            throw dom::UtfError("unpaired surrogate UTF-16 value");
        if (isHighSurrogate(u)) {
            if (i + 1 == units)
                throw dom::UtfError("surrogate UTF-16 high value past end of string");
            if (!isLowSurrogate(unit16(s, i + 1)))
                throw dom::UtfError("surrogate UTF-16 low value out of range");
            total += 4;
            i += 2;
            continue;
        }
        total += utf8Length(u);
        ++i;
    }

    std::string out(total, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < units;) {
        if (i + 4 <= units && (load64(s + 2 * i) & utf16NonAscii) == 0) {
            const unsigned char* q = s + 2 * i;
            p[0] = static_cast<char>(q[0]);
            p[1] = static_cast<char>(q[2]);
            p[2] = static_cast<char>(q[4]);
            p[3] = static_cast<char>(q[6]);
            p += 4;
            i += 4;
            continue;
        }
        char32_t cp = unit16(s, i++);
        if (isHighSurrogate(cp))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit16(s, i++) - 0xDC00);
        p = put(p, cp);
    }
    return out;
}

std::string utf32LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 4 != 0)
        throw dom::Error("array cast misalignment");
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 4;

    std::size_t total = 0;
    for (std::size_t i = 0; i < units;) {
        if (i + 2 <= units && (load64(s + 4 * i) & utf32NonAscii) == 0) {
            total += 2;
            i += 2;
            continue;
        }
        const char32_t cp = unit32(s, i);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            throw dom::UtfError("Encoding a surrogate code point in UTF-8");
        if (cp > 0x10FFFF)
            throw dom::UtfError("Encoding an invalid code point in UTF-8");
        total += utf8Length(cp);
        ++i;
    }

    std::string out(total, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < units; ++i)
        p = put(p, unit32(s, i));
    return out;
}

} // namespace quill::characterencodings::detail
