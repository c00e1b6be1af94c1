/*
 * Checks, decodes and encodes UTF-8, and builds lower-casing, white-space tests and trimming on
 * top of it. The rules for a well-formed sequence stand in one function, sequence, which scan,
 * decode and next all call. validate and decode report a fault by throwing, whereas the text
 * functions in the unicode namespace tolerate ill-formed bytes and go on or stop there. Positions
 * are byte offsets, not counts of characters.
 */
#include "quill/dom/text.hpp"

#include "text_bytes.hpp"

#include "error_access.hpp"
#include "quill/dom/error.hpp"

#include <algorithm>
#include <array>

namespace quill::dom {

// Throws UtfError for a code point that cannot be encoded, before the buffer is touched.
void TextBuffer::appendCodePoint(char32_t cp) {
    utf8::append(data_, cp);
}

namespace utf8 {

namespace {

// pastEnd means that the text stops inside a sequence whose bytes were acceptable so far; invalid
// means that a byte cannot stand where it does.
enum class Fault { none, invalid, pastEnd };

using detail::load64;

// Checks one multi-byte sequence at `pos`; on success advances `pos` and stores the code point.
inline Fault sequence(const unsigned char* s, std::size_t n, std::size_t& pos,
                      char32_t& cp) noexcept {
    // The lead byte is read unchecked, so the caller must ensure pos < n. On a fault `pos` is
    // unchanged, but `cp` may hold a partial value.
    const unsigned char lead = s[pos];
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return Fault::none;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are outside the range, since they could only spell values below 0x80 in two
        // bytes.
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0; // overlong
        else if (lead == 0xED)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90; // overlong
        else if (lead == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        // Reached for a continuation byte without a lead, for C0 and C1, and for F5 and above.
        return Fault::invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Tested before each read, so a wrong byte ahead of the end is reported as invalid, not as
        // pastEnd.
        if (pos + i >= n)
            return Fault::pastEnd;
        const unsigned char c = s[pos + i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF))
            return Fault::invalid;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    pos += length;
    return Fault::none;
}

[[noreturn]] void fail(Fault fault, std::size_t at) {
    if (fault == Fault::pastEnd)
        throw UtfError("Attempted to decode past the end of a string (at index " +
                       std::to_string(at) + ")");
    throw UtfError("Invalid UTF-8 sequence (at index " + std::to_string(at) + ")");
}

// Returns the offset of the first faulty sequence, or npos; `fault` tells which kind.
std::size_t scan(std::string_view text, Fault& fault) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    // The top bit of each of eight bytes. A word that has none of them set is pure ASCII.
    constexpr std::uint64_t high = 0x8080808080808080ull;
    while (pos < n) {
        // ASCII runs are the common case in markup: test 32 bytes per step.
        while (pos + 32 <= n) {
            const char* p = text.data() + pos;
            if (((load64(p) | load64(p + 8) | load64(p + 16) | load64(p + 24)) & high) != 0)
                break;
            pos += 32;
        }
        // Takes the remaining whole words, either ahead of a non-ASCII byte or in a tail shorter
        // than 32 bytes.
        while (pos + 8 <= n && (load64(text.data() + pos) & high) == 0)
            pos += 8;
        if (pos >= n)
            break;
        // Single ASCII bytes remain in a word that also holds others, or in a tail of fewer than
        // eight.
        if (s[pos] < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        const std::size_t start = pos;
        fault = sequence(s, n, pos, cp);
        if (fault != Fault::none)
            return start;
    }
    fault = Fault::none;
    return std::string_view::npos;
}

} // namespace

void validate(std::string_view text) {
    // Left uninitialised because scan assigns it on each way out.
    Fault fault;
    const std::size_t at = scan(text, fault);
    if (fault == Fault::none)
        return;
    // fail is caught again so that its message can be reused and the position added. The catch is
    // by reference and the bare throw passes on the same object, so the additions reach the
    // caller.
    try {
        fail(fault, at);
    } catch (UtfError& e) {
        const std::string_view before = text.substr(0, at);
        const std::size_t lastFeed = before.rfind('\n');
        const std::size_t lineStart = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
        const auto feeds =
            static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
        detail::ErrorAccess::setTextPosition(e, {at, 1 + feeds, 1 + (at - lineStart)});
        detail::ErrorAccess::dropSourceLocation(e);
        throw;
    }
}

bool isValid(std::string_view text) noexcept {
    Fault fault;
    scan(text, fault);
    return fault == Fault::none;
}

// Needs pos < text.size(). On success `pos` moves past the sequence; when it throws, `pos` still
// marks the start.
char32_t decode(std::string_view text, std::size_t& pos) {
    char32_t cp = 0;
    const std::size_t start = pos;
    const Fault fault =
        sequence(reinterpret_cast<const unsigned char*>(text.data()), text.size(), pos, cp);
    if (fault != Fault::none)
        fail(fault, start);
    return cp;
}

void throwUnencodable(char32_t cp, std::string_view context) {
    std::string message = cp >= 0xD800 && cp <= 0xDFFF ? "Encoding a surrogate code point in UTF-8"
                                                       : "Encoding an invalid code point in UTF-8";
    if (!context.empty()) {
        message += ": ";
        message += context;
    }
    throw UtfError(message);
}

void append(std::string& out, char32_t cp) {
    if (!isEncodable(cp))
        throwUnencodable(cp);
    // Four bytes are the most UTF-8 needs. encode returns the end of what it wrote, so the
    // difference is the length.
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(encode(bytes, cp) - bytes));
}

} // namespace utf8

namespace unicode {

namespace {

// One run of code points that share a distance to their lower-case form. Only each `step`-th one
// from `first` belongs to it: with first 0x100, step 2 and delta 1, 0x102 maps to 0x103 and 0x101
// stays as it is.
struct CaseRange {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t step;
};

// Must be sorted by `first` without overlaps, since toLower searches it by halving, and no step
// may be 0.
constexpr CaseRange kLower[] = {
#include "lower_case_table.inc"
};

} // namespace

char32_t toLower(char32_t cp) noexcept {
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    const auto* end = std::end(kLower);
    // Finds the first range that begins after cp, so only the one before it can contain cp. If
    // there is none before it, cp has no mapping.
    const auto* it = std::upper_bound(std::begin(kLower), end, cp,
                                      [](char32_t c, const CaseRange& r) { return c < r.first; });
    if (it == std::begin(kLower))
        return cp;
    --it;
    if (cp > it->last || (cp - it->first) % it->step != 0)
        return cp;
    // Computed in a signed type because delta can be negative.
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

bool isWhiteSpace(char32_t cp) noexcept {
    if (cp <= 0x20)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

namespace {

// Decodes without throwing; an ill-formed byte comes back as itself with `valid` cleared.
char32_t next(std::string_view text, std::size_t& pos, bool& valid) noexcept {
    char32_t cp = 0;
    const std::size_t start = pos;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = s[pos];
    if (lead < 0x80) {
        ++pos;
        valid = true;
        return lead;
    }
    if (utf8::sequence(s, text.size(), pos, cp) == utf8::Fault::none) {
        valid = true;
        return cp;
    }
    // Moving exactly one byte on guarantees progress and lets decoding resume at the next possible
    // lead byte.
    pos = start + 1;
    valid = false;
    return lead;
}

} // namespace

// Tells whether toLower would change the text, so callers can skip the copy. Ill-formed bytes
// never count as upper case.
bool hasUpper(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                return true;
            ++pos;
            continue;
        }
        bool valid;
        const char32_t cp = next(text, pos, valid);
        if (valid && toLower(cp) != cp)
            return true;
    }
    return false;
}

std::string toLower(std::string_view text) {
    std::string out;
    // Only an estimate, as a lower-case form can take a different number of bytes.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
            ++pos;
            continue;
        }
        // Remembered so that an ill-formed byte can be copied through unchanged.
        const std::size_t start = pos;
        bool valid;
        const char32_t cp = next(text, pos, valid);
        if (valid)
            utf8::append(out, toLower(cp));
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

// The result is a view into `text`, so it must not outlive the characters behind it.
std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        bool valid;
        const char32_t cp = next(text, pos, valid);
        if (!valid || !isWhiteSpace(cp))
            break;
        // `begin` moves only after the whole code point has proved to be white space.
        begin = pos;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        // Continuation bytes have the form 10xxxxxx. The search stops at `begin`, so it cannot run
        // into what was already trimmed.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        bool valid;
        const char32_t cp = next(text, pos, valid);
        // The decoded sequence must reach exactly to `end`. In "a", a space and a stray 0x80,
        // stepping back lands on the space, which decodes to one byte and stops short of the end,
        // so trimming ends and both bytes stay.
        if (!valid || pos != end || !isWhiteSpace(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace unicode

} // namespace quill::dom
