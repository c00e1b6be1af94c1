/*
 * Percent-encodes and decodes byte strings, and keeps name/value entries with an index by name.
 * Encoding looks each byte up in a table built at compile time; decoding checks every escaped
 * sequence as UTF-8 and throws UriError on the first bad one. The entries sit in entries_ in order
 * of first insertion, and index_ maps a name to its position there, so a change to one must be
 * matched in the other.
 */
#include "quill/dom/error.hpp"
#include "quill/dom/forms.hpp"

#include <array>

namespace quill::dom {

namespace {

constexpr std::array<bool, 256> unreserved = [] {
    std::array<bool, 256> keep{};
    for (std::size_t c = 'A'; c <= 'Z'; ++c)
        keep[c] = keep[c + ('a' - 'A')] = true;
    for (std::size_t c = '0'; c <= '9'; ++c)
        keep[c] = true;
    for (const char c : std::string_view("-_.!~*'()"))
        keep[static_cast<unsigned char>(c)] = true;
    return keep;
}();

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

[[noreturn]] void uriError() {
    throw UriError("URI error");
}

// The byte of the escape at `pos` ("%" and two hex digits).
unsigned char escapedByte(std::string_view text, std::size_t pos) {
    // Callers pass a `pos` inside the text, so the subtraction cannot wrap. "%4" leaves 2 bytes
    // and fails here, before the digits are read.
    if (text.size() - pos < 3)
        uriError();
    const int high = hexValue(text[pos + 1]);
    const int low = hexValue(text[pos + 2]);
    if (high < 0 || low < 0)
        uriError();
    return static_cast<unsigned char>(high * 16 + low);
}

} // namespace

std::string encodeURIComponent(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xE9 is negative and would index outside the table
        // without this cast. It comes out as "%E9".
        const auto byte = static_cast<unsigned char>(ch);
        if (unreserved[byte]) {
            out += ch;
            continue;
        }
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

std::string decodeURIComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] != '%') {
            out += text[pos++];
            continue;
        }
        const unsigned char lead = escapedByte(text, pos);
        pos += 3;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // An escaped sequence must decode to one well-formed UTF-8 character on its own, its
        // continuation bytes escaped too.
        std::size_t length;
        char32_t cp;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            uriError();
        }
        out += static_cast<char>(lead);
        for (std::size_t i = 1; i < length; ++i) {
            if (pos >= text.size() || text[pos] != '%')
                uriError();
            const unsigned char next = escapedByte(text, pos);
            if ((next & 0xC0) != 0x80)
                uriError();
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
            out += static_cast<char>(next);
            pos += 3;
        }
        // Indexed by length, this rejects characters written longer than needed: C0 AF yields
        // 0x2F, below the 0x80 that two bytes must reach. Surrogates and values past 0x10FFFF fail
        // as well.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            uriError();
    }
    return out;
}

QueryParameters::QueryParameters(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries)
        set(e.first, e.second);
}

std::optional<std::string_view> QueryParameters::get(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end())
        return std::nullopt;
    return std::string_view(entries_[it->second].second);
}

void QueryParameters::set(std::string_view name, std::string_view value) {
    const auto it = index_.find(name);
    if (it != index_.end()) {
        entries_[it->second].second.assign(value);
        return;
    }
    entries_.emplace_back(std::string(name), std::string(value));
    // If indexing throws, the new entry is taken back, so that no entry stays that get cannot
    // find.
    try {
        index_.emplace(std::string(name), entries_.size() - 1);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
}

bool QueryParameters::remove(std::string_view name) {
    const auto it = index_.find(name);
    if (it == index_.end())
        return false;
    // Copied first, as erasing invalidates `it`.
    const std::size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // Entries behind the gap moved down by one: after removing position 1, the name stored at 2
    // must map to 1.
    for (auto& [key, position] : index_)
        if (position > at)
            --position;
    return true;
}

} // namespace quill::dom
