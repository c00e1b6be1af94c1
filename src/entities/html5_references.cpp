/*
 * Replaces the named and numeric character references in a text by the characters they stand for.
 * One pass copies the plain runs between ampersands and looks each name up by binary search in a
 * sorted table, first as a whole name ended by ";", then as ever shorter legacy prefixes that need
 * no ";". Numeric references are cut out and handed to decodeEntities. An ampersand that starts no
 * known name stays in the output.
 */
#include "html5_references_table.hpp"
#include "quill/dom/entities.hpp"
#include "quill/dom/error.hpp"

#include <algorithm>
#include <cstring>

namespace quill::dom {

namespace {

using detail::Html5Reference;
using detail::kHtml5References;

// Checked while compiling, because the binary search in find would miss names if the order broke.
static_assert(std::is_sorted(std::begin(kHtml5References), std::end(kHtml5References),
                             [](const Html5Reference& a, const Html5Reference& b) {
                                 return a.name < b.name;
                             }));

const Html5Reference* find(std::string_view name) noexcept {
    const auto* end = std::end(kHtml5References);
    const auto* it = std::lower_bound(
        std::begin(kHtml5References), end, name,
        [](const Html5Reference& e, std::string_view key) { return e.name < key; });
    // lower_bound gives the first entry not less than the name, which may be a different name or
    // the end.
    return it != end && it->name == name ? it : nullptr;
}

bool isAlphanumeric(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The end of a numeric reference starting at `amp`, found as the default decoder finds it: the
// first ";" within nine code points, or the ninth code point (or the end) when none comes.
std::size_t numericEnd(std::string_view text, std::size_t amp) {
    // The "#" counts as one of the nine: in "&#65;x" the loop takes "#", "6", "5" and ";" and
    // returns the offset of "x".
    std::size_t r = amp + 1;
    for (int count = 0; count < 9 && r < text.size(); ++count) {
        const char c = text[r];
        if (static_cast<unsigned char>(c) < 0x80)
            ++r;
        else
            utf8::decode(text, r);
        if (c == ';')
            break;
    }
    return r;
}

} // namespace

DecodedText decodeHtml5References(std::string_view text, bool inAttribute) {
    // The empty test comes first because an empty view may hold a null pointer, which memchr must
    // not get.
    if (text.empty() || !std::memchr(text.data(), '&', text.size()))
        return DecodedText(text);
    utf8::validate(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        pos = amp + 1;
        if (pos < text.size() && text[pos] == '#') {
            // Numbers keep the default decoder's rules, failures included.
            const std::size_t end = numericEnd(text, amp);
            out.append(decodeEntities(text.substr(amp, end - amp), false).view());
            pos = end;
            continue;
        }
        // The bound keeps the scan short in a long run of letters; it stops at most one character
        // past kLongestHtml5Name.
        std::size_t run = pos;
        while (run < text.size() && run - pos <= detail::kLongestHtml5Name &&
               isAlphanumeric(text[run]))
            ++run;
        const std::string_view name = text.substr(pos, run - pos);
        const Html5Reference* match = nullptr;
        std::size_t matched = 0;
        if (run < text.size() && text[run] == ';') {
            match = find(name);
            matched = name.size() + 1;
        }
        // The longest prefix wins: if "not" is a legacy name and the longer ones are unknown,
        // "&notit;" ends with matched at 3, and "it;" stays as text.
        for (std::size_t n = std::min(name.size(), detail::kLongestLegacyName); !match && n > 0;
             --n) {
            const Html5Reference* legacy = find(name.substr(0, n));
            if (legacy && legacy->legacy) {
                match = legacy;
                matched = n;
            }
        }
        if (!match) {
            // pos already stands after the ampersand, so the next round copies the name as plain
            // text.
            out.push_back('&');
            continue;
        }
        const std::size_t after = pos + matched;
        // In an attribute value a legacy name glued to what follows is part of the value
        // ("?a=1&copy=2"), not a reference.
        if (inAttribute && text[after - 1] != ';' && after < text.size() &&
            (isAlphanumeric(text[after]) || text[after] == '=')) {
            out.push_back('&');
            continue;
        }
        utf8::append(out, match->first);
        // A zero second means that the reference stands for a single code point.
        if (match->second)
            utf8::append(out, match->second);
        pos = after;
    }
    return DecodedText(std::move(out));
}

} // namespace quill::dom
