#include "quill/dom/entities.hpp"

#include "entity_decoding.hpp"
#include "entity_encoder.hpp"
#include "text_bytes.hpp"

#include "quill/dom/error.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace quill::dom {

namespace {

constexpr NamedEntity kNamed[] = {
    {"gt", 0x3E},       {"lt", 0x3C},       {"amp", 0x26},     {"reg", 0xAE},
    {"apos", 0x27},     {"copy", 0xA9},     {"nbsp", 0xA0},    {"quot", 0x22},
    {"laquo", 0xAB},    {"ldquo", 0x201C},  {"lsquo", 0x2018}, {"mdash", 0x2014},
    {"raquo", 0xBB},    {"rdquo", 0x201D},  {"rsquo", 0x2019}, {"trade", 0x2122},
    {"eacute", 0xE9},   {"hellip", 0x2026}, {"middot", 0xB7},  {"Omicron", 0x39F},
    {"omicron", 0x3BF},
};

// Every name fits in seven bytes, so a lookup compares words: the name's bytes, and its length
// in the top byte so that a trailing NUL cannot pass for the end of a name.
constexpr std::uint64_t packName(std::string_view name) noexcept {
    std::uint64_t key = std::uint64_t(name.size()) << 56;
    for (std::size_t i = 0; i < name.size(); ++i)
        key |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
    return key;
}

struct PackedEntity {
    std::uint64_t key;
    char32_t codePoint;
};

// The lookup relies on names of 1 to 7 bytes, none numeric, ordered by length.
static_assert([] {
    std::size_t previous = 0;
    for (const NamedEntity& e : kNamed) {
        if (e.name.empty() || e.name.size() > 7 || e.name[0] == '#' || e.name.size() < previous)
            return false;
        previous = e.name.size();
    }
    return true;
}());

constexpr auto kPacked = [] {
    std::array<PackedEntity, std::size(kNamed)> out{};
    for (std::size_t i = 0; i < std::size(kNamed); ++i)
        out[i] = {packName(kNamed[i].name), kNamed[i].codePoint};
    return out;
}();

// kFirstOfLength[n]: the index of the first name of n or more bytes.
constexpr auto kFirstOfLength = [] {
    std::array<std::uint8_t, 9> out{};
    for (std::size_t n = 0; n < out.size(); ++n)
        for (const NamedEntity& e : kNamed)
            out[n] = static_cast<std::uint8_t>(out[n] + (e.name.size() < n));
    return out;
}();

bool lookupNamed(std::string_view name, char32_t& cp) noexcept {
    const std::size_t n = name.size();
    if (n == 0 || n > 7)
        return false;
    const std::uint64_t key = packName(name);
    for (std::size_t i = kFirstOfLength[n]; i < kFirstOfLength[n + 1]; ++i)
        if (kPacked[i].key == key) {
            cp = kPacked[i].codePoint;
            return true;
        }
    return false;
}

constexpr std::uint64_t kHighs = 0x8080808080808080ull;

using detail::encodeSpecialBits;
using detail::firstMarked;
using detail::kEncodeSpecial;
using detail::load64;

// Whether any of 32 bytes is one the encoder replaces. Written as byte-wide minimum and "or"
// reductions, which g++ and clang both vectorise: a special ASCII byte makes one of the values
// zero ('<' and '>' differ only in bit 1, '"' and '&' only in bit 2), a non-ASCII byte sets bit 7.
inline bool blockNeedsEncoding(const unsigned char* p) noexcept {
    unsigned char low = 0xFF;
    unsigned char high = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned char c = p[i];
        high |= c;
        const auto angle = static_cast<unsigned char>((c | 0x02) ^ '>');
        const auto quoteOrAmp = static_cast<unsigned char>((c | 0x04) ^ '&');
        unsigned char x = angle < quoteOrAmp ? angle : quoteOrAmp;
        x = c < x ? c : x;
        low = x < low ? x : low;
    }
    return (high & 0x80) != 0 || low == 0;
}

// The offset of the first byte at or after `pos` that the encoder replaces, or text.size().
std::size_t findEncodeSpecial(std::string_view text, std::size_t pos) noexcept {
    const char* s = text.data();
    const std::size_t n = text.size();
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    while (pos + 32 <= n && !blockNeedsEncoding(u + pos))
        pos += 32;
    for (; pos + 8 <= n; pos += 8)
        if (const std::uint64_t bits = encodeSpecialBits(load64(s + pos)))
            return pos + firstMarked(bits);
    while (pos < n && !kEncodeSpecial[static_cast<unsigned char>(s[pos])])
        ++pos;
    return pos;
}

// Whether any of 32 bytes is not ASCII. Written so that compilers vectorise it.
inline bool blockHasNonAscii(const unsigned char* p) noexcept {
    unsigned char any = 0;
    for (std::size_t i = 0; i < 32; ++i)
        any |= p[i];
    return (any & 0x80) != 0;
}

// Skips text that needs no decoding, up to the next "&" (or the end), checking that it is
// well-formed UTF-8 on the way. Returns the offset of that "&" or text.size(); throws UtfError.
std::size_t skipPlain(std::string_view text, std::size_t pos) {
    const char* s = text.data();
    const std::size_t n = text.size();
    const auto* amp = static_cast<const char*>(std::memchr(s + pos, '&', n - pos));
    const std::size_t end = amp ? static_cast<std::size_t>(amp - s) : n;
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    while (pos < end) {
        while (pos + 32 <= end && !blockHasNonAscii(u + pos))
            pos += 32;
        while (pos + 8 <= end && (load64(s + pos) & kHighs) == 0)
            pos += 8;
        if (pos >= end)
            break;
        // A sequence cannot run into the "&", which is no continuation byte: decode refuses it.
        if (u[pos] < 0x80)
            ++pos;
        else
            utf8::decode(text, pos);
    }
    return end;
}

// Writes `cp` as UTF-8 at `out`, returning the byte count. Throws UtfError naming `reference`
// when UTF-8 cannot hold the code point; nothing is written then.
std::size_t writeCodePoint(char* out, char32_t cp, std::string_view reference) {
    if (!utf8::isEncodable(cp))
        utf8::throwUnencodable(cp, reference);
    return static_cast<std::size_t>(utf8::encode(out, cp) - out);
}

int hexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

[[noreturn]] void illegalHex(std::string_view character) {
    throw Error("Illegal hex character: " + std::string(character));
}

// The hexadecimal digits of a reference, lower-cased before they are read. ASCII digits (every
// valid reference) are lower-cased on the fly; anything else takes the Unicode route.
std::uint32_t parseReferenceHex(std::string_view digits) {
    for (char c : digits)
        if (static_cast<unsigned char>(c) >= 0x80)
            return parseHexNumber(unicode::toLower(digits));
    std::uint32_t value = 0;
    std::uint32_t place = 1;
    for (std::size_t i = digits.size(); i-- > 0;) {
        char c = digits[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        const int d = hexValue(static_cast<unsigned char>(c));
        if (d < 0)
            illegalHex(std::string_view(&c, 1));
        value += static_cast<std::uint32_t>(d) * place;
        place *= 16;
    }
    return value;
}

// An optional sign and one or more ASCII digits within the signed 32-bit range.
std::int32_t parseReferenceDecimal(std::string_view digits, std::string_view reference) {
    std::size_t i = 0;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        i = 1;
    }
    if (i == digits.size())
        throw ConversionError("Invalid decimal number in character reference: " +
                              std::string(reference));
    std::int64_t value = 0;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9')
            throw ConversionError("Invalid decimal number in character reference: " +
                                  std::string(reference));
        value = value * 10 + (c - '0');
        if (value > limit)
            throw ConversionError("Decimal number out of range in character reference: " +
                                  std::string(reference));
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// `name` is the part of `reference` between "&" and ";", as UTF-8.
char32_t resolveName(std::string_view name, std::string_view reference) {
    // No table name starts with "#", so numeric references skip the table.
    if (!name.empty() && name[0] == '#') {
        if (name.size() > 1 && name[1] == 'x')
            return parseReferenceHex(name.substr(2));
        return static_cast<char32_t>(
            static_cast<std::uint32_t>(parseReferenceDecimal(name.substr(1), reference)));
    }
    char32_t cp;
    return lookupNamed(name, cp) ? cp : U'?';
}

// Decodes `text` into `out`, which may be text.data() itself: every reference is at least as
// long as the UTF-8 of what it stands for, so the writer never overtakes the reader, and a
// reference's bytes are still intact when they are read or quoted in a failure. On failure
// `failedAt` (when given) is the offset of the failing reference's "&", or of the start of the
// plain run that holds an ill-formed UTF-8 sequence.
std::size_t decodeInto(std::string_view text, char* out, bool strict,
                       std::size_t* failedAt = nullptr) {
    const char* s = text.data();
    const std::size_t n = text.size();
    std::size_t r = 0;
    std::size_t w = 0;
    std::size_t place = 0;
    try {
        for (;;) {
            const std::size_t runStart = r;
            place = r;
            r = skipPlain(text, r);
            if (out + w != s + runStart)
                std::memmove(out + w, s + runStart, r - runStart);
            w += r - runStart;
            if (r == n)
                return w;

            const std::size_t amp = r++;
            place = amp;
            bool closed = false;
            for (int count = 0; count < 9 && r < n; ++count) {
                const auto c = static_cast<unsigned char>(s[r]);
                if (c < 0x80)
                    ++r;
                else
                    utf8::decode(text, r);
                if (c == ';') {
                    closed = true;
                    break;
                }
            }
            const std::string_view reference = text.substr(amp, r - amp);
            if (!closed) {
                if (strict)
                    throw Error("unterminated entity at " + std::string(reference));
                std::memmove(out + w, s + amp, reference.size());
                w += reference.size();
                continue;
            }
            const char32_t cp = resolveName(reference.substr(1, reference.size() - 2), reference);
            w += writeCodePoint(out + w, cp, reference);
        }
    } catch (...) {
        if (failedAt)
            *failedAt = place;
        throw;
    }
}

} // namespace

std::span<const NamedEntity> namedEntities() noexcept {
    return kNamed;
}

DecodedText decodeEntities(std::string_view text, bool strict) {
    if (text.empty() || !std::memchr(text.data(), '&', text.size()))
        return DecodedText(text);
    std::string out(text);
    out.resize(decodeInto(out, out.data(), strict));
    return DecodedText(std::move(out));
}

std::size_t decodeEntitiesInPlace(std::span<char> text, bool strict) {
    if (text.empty() || !std::memchr(text.data(), '&', text.size()))
        return text.size();
    return decodeInto(std::string_view(text.data(), text.size()), text.data(), strict);
}

std::size_t detail::decodeEntitiesInPlace(std::span<char> text, bool strict,
                                          std::size_t& failedAt) {
    if (text.empty() || !std::memchr(text.data(), '&', text.size()))
        return text.size();
    return decodeInto(std::string_view(text.data(), text.size()), text.data(), strict, &failedAt);
}

char32_t resolveEntity(std::u32string_view entityText) {
    if (entityText.size() < 2 || entityText.front() != U'&' || entityText.back() != U';')
        throw Error("resolveEntity takes a whole reference, from \"&\" through \";\"");
    std::string reference;
    for (char32_t cp : entityText)
        utf8::append(reference, cp);
    return resolveName(std::string_view(reference).substr(1, reference.size() - 2), reference);
}

std::uint32_t parseHexNumber(std::string_view digits) {
    std::uint32_t value = 0;
    std::uint32_t place = 1;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(digits[i]);
        const int d = hexValue(c);
        if (d < 0) {
            // Quote the whole character when the byte ends a multi-byte sequence.
            std::size_t first = i;
            while (first > 0 && i - first < 3 &&
                   (static_cast<unsigned char>(digits[first]) & 0xC0) == 0x80)
                --first;
            illegalHex(digits.substr(first, i - first + 1));
        }
        value += static_cast<std::uint32_t>(d) * place;
        place *= 16;
    }
    return value;
}

char* detail::writeNumericReference(std::string_view text, std::size_t& pos, char* out) {
    char32_t cp = 0;
    if (text[pos] == '\0')
        ++pos;
    else
        cp = utf8::decode(text, pos);
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = ';';
    std::uint32_t v = cp;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    *--p = '#';
    *--p = '&';
    const auto size = static_cast<std::size_t>(end - p);
    std::memcpy(out, p, size);
    return out + size;
}

TextBuffer::Span encodeEntities(std::string_view text, TextBuffer& buffer) {
    const std::size_t start = buffer.size();
    std::size_t special = findEncodeSpecial(text, 0);
    if (special == text.size()) {
        buffer.append(text);
        return {start, text.size()};
    }
    buffer.reserve(text.size() + 64);
    try {
        std::size_t pos = 0;
        for (;;) {
            buffer.append(text.substr(pos, special - pos));
            if (special == text.size())
                break;
            pos = special;
            switch (text[pos]) {
            case '&':
                buffer.append("&amp;");
                ++pos;
                break;
            case '<':
                buffer.append("&lt;");
                ++pos;
                break;
            case '>':
                buffer.append("&gt;");
                ++pos;
                break;
            case '"':
                buffer.append("&quot;");
                ++pos;
                break;
            default: {
                char reference[16];
                const char* end = detail::writeNumericReference(text, pos, reference);
                buffer.append(
                    std::string_view(reference, static_cast<std::size_t>(end - reference)));
            }
            }
            special = findEncodeSpecial(text, pos);
        }
    } catch (...) {
        // Leave the buffer as it was: a caller that catches must not find half an encoding.
        std::string bytes = buffer.take();
        bytes.resize(start);
        buffer.clear();
        buffer.append(bytes);
        throw;
    }
    return {start, buffer.size() - start};
}

std::string encodeEntities(std::string_view text) {
    TextBuffer buffer;
    encodeEntities(text, buffer);
    return buffer.take();
}

} // namespace quill::dom
