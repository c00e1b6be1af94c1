// Small ZIP archives for tests, as a KMZ file is one: members stored or deflated by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::dom::testing {

// One member: its name, the bytes stored (compressed or not), the method (0 stored, 8 deflated)
// and the bytes they stand for.
struct ZipMember {
    std::string name;
    std::string stored;
    std::uint16_t method;
    std::string content;
};

inline std::uint32_t crc32Of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The archive of `members`, in order, with its directory.
inline std::string zipArchive(const std::vector<ZipMember>& members) {
    const auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string out, directory;
    for (const ZipMember& m : members) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32Of(m.content);
        put(out, 0x04034b50, 4);
        put(out, 20, 2);
        put(out, 0, 2);
        put(out, m.method, 2);
        put(out, 0, 4);
        put(out, crc, 4);
        put(out, static_cast<std::uint32_t>(m.stored.size()), 4);
        put(out, static_cast<std::uint32_t>(m.content.size()), 4);
        put(out, static_cast<std::uint32_t>(m.name.size()), 2);
        put(out, 0, 2);
        out += m.name + m.stored;
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, m.method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, static_cast<std::uint32_t>(m.stored.size()), 4);
        put(directory, static_cast<std::uint32_t>(m.content.size()), 4);
        put(directory, static_cast<std::uint32_t>(m.name.size()), 2);
        // Extra field and comment lengths, disk, internal and external attributes.
        for (int i = 0; i < 3; ++i)
            put(directory, 0, 4);
        put(directory, offset, 4);
        directory += m.name;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(out.size());
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(members.size()), 2);
    put(out, static_cast<std::uint32_t>(members.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    put(out, start, 4);
    put(out, 0, 2);
    return out;
}

} // namespace quill::dom::testing
