// Decoders behind textToUtf8, shared by the files of this module.
#pragma once

#include "text_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace quill::characterencodings::detail {

// The UTF-8 form of every byte of one single-byte encoding, so decoding is one lookup per byte.
// Each sequence is padded to four bytes so the decoder can store it whole.
struct SingleByteTable {
    std::array<std::array<char, 4>, 256> sequence{};
    std::array<std::uint8_t, 256> length{};
    // Bytes 00-7F decode to themselves, so runs of them can be copied as they are.
    bool asciiIdentity = true;
    // The longest sequence of any byte, and of any byte from 80 up.
    std::uint8_t maxLength = 1;
    std::uint8_t maxHighLength = 1;
};

constexpr void setEntry(SingleByteTable& table, unsigned byte, char32_t cp) {
    if (!dom::utf8::isEncodable(cp))
        dom::utf8::throwUnencodable(cp);
    char* bytes = table.sequence[byte].data();
    table.length[byte] = static_cast<std::uint8_t>(dom::utf8::encode(bytes, cp) - bytes);
}

// The lookup table for the code points given per byte range: `upper` for A0-FF, `middle` (32
// entries, or empty for spaces) for 80-9F, `lower` (128 entries, or empty for ASCII) for 00-7F.
// Spans rather than pointers: sanitizer builds cannot compare pointers in constant expressions.
// Throws UtfError for an entry UTF-8 cannot encode.
constexpr SingleByteTable makeSingleByteTable(std::span<const char32_t, 96> upper,
                                              std::span<const char32_t> middle,
                                              std::span<const char32_t> lower) {
    SingleByteTable table;
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        const char32_t cp = lower.empty() ? byte : lower[byte];
        setEntry(table, byte, cp);
        if (cp != byte)
            table.asciiIdentity = false;
    }
    for (unsigned byte = 0x80; byte < 0xA0; ++byte)
        setEntry(table, byte, middle.empty() ? U' ' : middle[byte - 0x80]);
    for (unsigned byte = 0xA0; byte < 0x100; ++byte)
        setEntry(table, byte, upper[byte - 0xA0]);
    for (unsigned byte = 0; byte < 0x100; ++byte) {
        const std::uint8_t length = table.length[byte];
        table.maxLength = length > table.maxLength ? length : table.maxLength;
        if (byte >= 0x80)
            table.maxHighLength = length > table.maxHighLength ? length : table.maxHighLength;
    }
    return table;
}

// `bytes` decoded through `table`; returns `bytes` itself when no byte needs a lookup.
std::string decodeSingleByte(std::string bytes, const SingleByteTable& table);
std::string decodeSingleByte(std::string_view bytes, const SingleByteTable& table);

// Little-endian UTF-16 and UTF-32 to UTF-8; they throw as textToUtf8 documents.
std::string utf16LeToUtf8(std::string_view bytes);
std::string utf32LeToUtf8(std::string_view bytes);

// `bytes` in the multi-byte encoding `name` (one of the web's: "Shift_JIS", "EUC-JP",
// "ISO-2022-JP", "GBK", "gb18030", "Big5", "EUC-KR"), through the platform's converter; bytes
// it cannot read become U+FFFD. Throws Error naming `label` when the platform has no converter.
std::string platformToUtf8(std::string_view bytes, std::string_view name, std::string_view label);

using dom::detail::load64;

} // namespace quill::characterencodings::detail
