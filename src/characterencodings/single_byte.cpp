#include "quill/characterencodings.hpp"

#include "codecs.hpp"
#include "quill/dom/error.hpp"

#include <string>

namespace quill::characterencodings {

namespace detail {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::size_t asciiPrefix(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i + 8 <= n && (load64(s + i) & highBits) == 0)
        i += 8;
    while (i < n && s[i] < 0x80)
        ++i;
    return i;
}

// Counts first so the result is allocated once at its final size.
std::string decodeFrom(std::string_view bytes, std::size_t start, const SingleByteTable& table) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const bool copyAscii = table.asciiIdentity;

    std::size_t total = start;
    std::size_t i = start;
    for (; i + 8 <= n; i += 8) {
        if (copyAscii && (load64(s + i) & highBits) == 0) {
            total += 8;
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k)
            total += table.length[s[i + k]];
    }
    for (; i < n; ++i)
        total += table.length[s[i]];

    // Three bytes of slack let every entry be stored as four bytes.
    std::string out(total + 3, '\0');
    char* p = out.data();
    std::memcpy(p, s, start);
    p += start;
    i = start;
    for (; i + 8 <= n; i += 8) {
        if (copyAscii && (load64(s + i) & highBits) == 0) {
            std::memcpy(p, s + i, 8);
            p += 8;
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            const unsigned char b = s[i + k];
            std::memcpy(p, table.sequence[b].data(), 4);
            p += table.length[b];
        }
    }
    for (; i < n; ++i) {
        const unsigned char b = s[i];
        std::memcpy(p, table.sequence[b].data(), 4);
        p += table.length[b];
    }
    out.resize(total);
    return out;
}

} // namespace

void throwUnencodable(char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF)
        throw dom::UtfError("Encoding a surrogate code point in UTF-8");
    throw dom::UtfError("Encoding an invalid code point in UTF-8");
}

std::string decodeSingleByte(std::string bytes, const SingleByteTable& table) {
    const std::size_t start = table.asciiIdentity ? asciiPrefix(bytes) : 0;
    if (start == bytes.size())
        return bytes;
    return decodeFrom(bytes, start, table);
}

std::string decodeSingleByte(std::string_view bytes, const SingleByteTable& table) {
    return decodeFrom(bytes, table.asciiIdentity ? asciiPrefix(bytes) : 0, table);
}

} // namespace detail

std::string singleByteToUtf8(std::string_view bytes, std::span<const char32_t, 96> upperTable,
                             const std::array<char32_t, 32>* middleTable,
                             const std::array<char32_t, 128>* lowerTable) {
    const detail::SingleByteTable table =
        detail::makeSingleByteTable(upperTable, middleTable, lowerTable);
    return detail::decodeSingleByte(bytes, table);
}

} // namespace quill::characterencodings
