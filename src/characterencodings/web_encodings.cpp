/*
 * Decodes text by the encoding labels used on the web. webEncodingName maps a label to its
 * encoding name by binary search, and webTextToUtf8 picks a decoder by that name: the UTF
 * decoders, a single-byte table built at compile time, or the platform's converter for what
 * remains. An unknown label and the "replacement" encoding both throw.
 */
#include "codecs.hpp"
#include "quill/characterencodings.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"
#include "web_encoding_tables.hpp"

#include <algorithm>
#include <string>

namespace quill::characterencodings {

namespace {

using detail::kWebLabels;
using detail::kWebSingleByte;
using detail::WebLabel;

// webEncodingName searches with lower_bound, which could miss labels if the table were out of
// order.
static_assert(std::is_sorted(std::begin(kWebLabels), std::end(kWebLabels),
                             [](const WebLabel& a, const WebLabel& b) {
                                 return a.label < b.label;
                             }));

// `high` covers bytes 80-FF, so its first 32 entries serve 80-9F and the 96 after them A0-FF: byte
// 0xA0 is entry 32. The empty last part stands for ASCII.
template <std::size_t... I>
constexpr auto makeTables(std::index_sequence<I...>) {
    const auto one = [](const std::array<char32_t, 128>& high) {
        return detail::makeSingleByteTable(std::span<const char32_t, 96>(high.data() + 32, 96),
                                           std::span<const char32_t>(high.data(), 32), {});
    };
    return std::array<detail::SingleByteTable, sizeof...(I)>{one(*kWebSingleByte[I].high)...};
}

// Shares its indexes with kWebSingleByte, which lets webTextToUtf8 find a name in one and take the
// table from the other.
constexpr auto kWebTables = makeTables(std::make_index_sequence<std::size(kWebSingleByte)>());

std::string swapPairs(std::string_view bytes) {
    // An odd size must be refused first, or the last swap would reach past the text.
    if (bytes.size() % 2 != 0)
        throw dom::Error("array cast misalignment");
    std::string out(bytes);
    for (std::size_t i = 0; i < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

} // namespace

std::optional<std::string_view> webEncodingName(std::string_view label) {
    const std::string key = normalizeEncodingName(dom::unicode::trim(label));
    const auto* end = std::end(kWebLabels);
    const auto* it =
        std::lower_bound(std::begin(kWebLabels), end, key,
                         [](const WebLabel& e, std::string_view k) { return e.label < k; });
    // lower_bound gives the first label not less than the key, which may be a different one, so
    // equality is still checked.
    if (it == end || it->label != key)
        return std::nullopt;
    return it->encoding;
}

std::string webTextToUtf8(std::string bytes, std::string_view label) {
    const std::optional<std::string_view> name = webEncodingName(label);
    if (!name) {
        std::string message = "I don't know how to convert ";
        message.append(label).append(" to UTF-8");
        throw dom::Error(std::move(message));
    }
    if (*name == "UTF-8")
        return bytes;
    if (*name == "UTF-16LE")
        return detail::utf16LeToUtf8(bytes);
    if (*name == "UTF-16BE")
        return detail::utf16LeToUtf8(swapPairs(bytes));
    for (std::size_t i = 0; i < std::size(kWebSingleByte); ++i) {
        if (kWebSingleByte[i].name == *name)
            return detail::decodeSingleByte(std::move(bytes), kWebTables[i]);
    }
    // Must come before the platform converter, which does not list this name and would blame the
    // platform instead.
    if (*name == "replacement") {
        std::string message = "the label ";
        message.append(label).append(
            " names an encoding that is not read (the web reads it as one replacement character)");
        throw dom::Error(std::move(message));
    }
    return detail::platformToUtf8(bytes, *name, label);
}

} // namespace quill::characterencodings
