/*
 * Turns bytes in a named encoding into UTF-8, and tells from the bytes which Unicode encoding a
 * text seems to use. textToUtf8 folds the caller's name with normalizeEncodingName, handles the
 * UTF forms directly and looks up the rest in singleByteNames, whose tables are built at compile
 * time. detectEncoding works apart from these; the names it returns carry capitals, spaces and
 * hyphens, so they need the same folding before they are compared.
 */
#include "quill/characterencodings.hpp"

#include "codecs.hpp"
#include "quill/dom/error.hpp"
#include "quill/dom/text.hpp"
#include "single_byte_tables.hpp"

#include <algorithm>

namespace quill::characterencodings {

namespace {

using detail::makeSingleByteTable;
using detail::SingleByteTable;

constexpr SingleByteTable windows1252 =
    makeSingleByteTable(detail::windows1252Upper, detail::windows1252Middle, {});

// With no middle part given, bytes 80-9F decode to spaces: 0x85 becomes U+0020.
template <const std::array<char32_t, 96>& upper>
constexpr SingleByteTable iso8859 = makeSingleByteTable(upper, {}, {});

struct SingleByteName {
    std::string_view name;
    const SingleByteTable* table;
};

// Names must be spelled as normalizeEncodingName leaves them, or the exact comparison in
// textToUtf8 would miss them: "ISO-8859-2" arrives there as "iso88592".
constexpr SingleByteName singleByteNames[] = {
    {"latin1", &windows1252},
    {"iso88591", &windows1252},
    {"windows1252", &windows1252},
    {"iso88592", &iso8859<detail::iso8859Part2Upper>},
    {"iso88593", &iso8859<detail::iso8859Part3Upper>},
    {"iso88594", &iso8859<detail::iso8859Part4Upper>},
    {"iso88595", &iso8859<detail::iso8859Part5Upper>},
    {"iso88596", &iso8859<detail::iso8859Part6Upper>},
    {"iso88597", &iso8859<detail::iso8859Part7Upper>},
    {"iso88598", &iso8859<detail::iso8859Part8Upper>},
    {"iso88599", &iso8859<detail::iso8859Part9Upper>},
    {"iso885910", &iso8859<detail::iso8859Part10Upper>},
    {"iso885911", &iso8859<detail::iso8859Part11Upper>},
    {"iso885913", &iso8859<detail::iso8859Part13Upper>},
    {"iso885914", &iso8859<detail::iso8859Part14Upper>},
    {"iso885915", &iso8859<detail::iso8859Part15Upper>},
    {"iso885916", &iso8859<detail::iso8859Part16Upper>},
};

bool startsWith(std::string_view bytes, std::string_view prefix) noexcept {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string normalizeEncodingName(std::string_view name) {
    std::string normal = dom::unicode::toLower(name);
    std::erase_if(normal, [](char c) { return c == ' ' || c == '-' || c == '_'; });
    return normal;
}

std::string textToUtf8(std::string bytes, std::string_view encodingName) {
    const std::string name = normalizeEncodingName(encodingName);
    if (name == "utf8")
        return bytes;
    if (name == "utf16" || name == "utf16le")
        return detail::utf16LeToUtf8(bytes);
    if (name == "utf32" || name == "utf32le")
        return detail::utf32LeToUtf8(bytes);
    // Moving `bytes` into the decoder lets an all-ASCII text come back without being decoded.
    for (const SingleByteName& entry : singleByteNames) {
        if (entry.name == name)
            return detail::decodeSingleByte(std::move(bytes), *entry.table);
    }
    std::string message = "I don't know how to convert ";
    message.append(encodingName).append(" to UTF-8");
    throw dom::Error(std::move(message));
}

std::optional<std::string_view> detectEncoding(std::string_view bytes) noexcept {
    using namespace std::string_view_literals;
    if (dom::utf8::isValid(bytes))
        return "UTF-8"sv;
    // Below five bytes even a byte order mark does not count: FF FE 41 00 gives nullopt.
    if (bytes.size() < 5)
        return std::nullopt;
    // FF FE also begins this longer mark, so it is tested first; otherwise UTF-32 LE text would be
    // reported as UTF-16 LE.
    if (startsWith(bytes, "\xFF\xFE\0\0"sv))
        return "UTF-32 LE"sv;
    if (startsWith(bytes, "\xFF\xFE"sv))
        return "UTF-16 LE"sv;
    if (startsWith(bytes, "\xFE\xFF"sv))
        return "UTF-16 BE"sv;
    if (startsWith(bytes, "\0\0\xFE\xFF"sv))
        return "UTF-32 BE"sv;
    return std::nullopt;
}

} // namespace quill::characterencodings
