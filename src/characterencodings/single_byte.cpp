#include "quill/characterencodings.hpp"

#include "codecs.hpp"
#include "quill/dom/error.hpp"

#include <bit>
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

// Byte `k` (in memory order) of a word loaded from eight input bytes; one word load instead of
// eight byte loads is what keeps the decoding loop fast.
inline unsigned byteAt(std::uint64_t word, unsigned k) noexcept {
    constexpr bool little = std::endian::native == std::endian::little;
    return static_cast<unsigned>(word >> (little ? 8 * k : 56 - 8 * k)) & 0xFF;
}

// How many bytes from `start` on have the high bit set, counted a word at a time.
std::size_t countHigh(const unsigned char* s, std::size_t start, std::size_t n) noexcept {
    constexpr std::uint64_t lanes = 0x0101010101010101ULL;
    constexpr std::uint64_t evenLanes = 0x00FF00FF00FF00FFULL;
    std::size_t high = 0;
    std::size_t i = start;
    while (i + 8 <= n) {
        // Eight byte-wide counters, each below 256 after at most 255 words.
        std::uint64_t counters = 0;
        for (int k = 0; k < 255 && i + 8 <= n; ++k, i += 8)
            counters += (load64(s + i) >> 7) & lanes;
        const std::uint64_t pairs = (counters & evenLanes) + ((counters >> 8) & evenLanes);
        high += (pairs * 0x0001000100010001ULL) >> 48;
    }
    for (; i < n; ++i)
        high += s[i] >> 7;
    return high;
}

// One lookup per byte, writing into room for the longest possible result (sized from a count of
// high bytes, which needs no lookups); capacity left over beyond an eighth is given back.
std::string decodeFrom(std::string_view bytes, std::size_t start, const SingleByteTable& table) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const bool copyAscii = table.asciiIdentity;
    const std::uint8_t* length = table.length.data();
    const std::size_t bound =
        copyAscii ? n + countHigh(s, start, n) * (table.maxHighLength - 1u) : n * table.maxLength;

    // Three bytes of slack let every entry be stored as four bytes.
    std::string out(bound + 3, '\0');
    char* p = out.data();
    std::memcpy(p, s, start);
    p += start;
    std::size_t i = start;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = load64(s + i);
        if (copyAscii && (word & highBits) == 0) {
            std::memcpy(p, &word, 8);
            p += 8;
            continue;
        }
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned b = byteAt(word, k);
            std::memcpy(p, table.sequence[b].data(), 4);
            p += length[b];
        }
    }
    for (; i < n; ++i) {
        const unsigned b = s[i];
        std::memcpy(p, table.sequence[b].data(), 4);
        p += length[b];
    }
    const auto size = static_cast<std::size_t>(p - out.data());
    out.resize(size);
    if (out.capacity() - size > size / 8)
        out.shrink_to_fit();
    return out;
}

} // namespace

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
    std::span<const char32_t> middle, lower;
    if (middleTable)
        middle = *middleTable;
    if (lowerTable)
        lower = *lowerTable;
    const detail::SingleByteTable table = detail::makeSingleByteTable(upperTable, middle, lower);
    return detail::decodeSingleByte(bytes, table);
}

} // namespace quill::characterencodings
