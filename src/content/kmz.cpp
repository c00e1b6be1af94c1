/*
 * Recognizes a ZIP archive by its first bytes and unpacks the KML document inside it into memory.
 * The archive is read from its end: the end record leads to the central directory, whose entries
 * are searched for the member to open, and that entry leads to the member's local header and data.
 * Offsets and sizes come from the file itself, so they are checked against the archive's length
 * before they are used. Failures that concern the archive throw FileError with its name. Without
 * zlib the member is still looked up, but only to name it in the error.
 */
#include "quill/dom/error.hpp"
#include "quill/dom/markup.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef QUILL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace quill::dom {

namespace {

// The fields of a ZIP archive read here, little-endian at fixed offsets.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kCentralHeaderSize = 46;

// The caller must make sure that two bytes exist at `at`. They are read as unsigned, since a plain
// char of 0x80 or more could turn negative and spoil the upper bits.
std::uint32_t read16(std::string_view bytes, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(std::string_view bytes, std::size_t at) noexcept {
    // The bytes 50 4B 03 04 give 0x4B50 and 0x0403, together 0x04034B50, the local header's mark.
    return read16(bytes, at) | (read16(bytes, at + 2) << 16);
}

// What the central directory says about one member; localHeader is an offset from the start of the
// archive.
struct Member {
    std::string name;
    std::uint32_t method = 0;
    std::uint32_t crc = 0;
    std::size_t compressedSize = 0;
    std::size_t size = 0;
    std::size_t localHeader = 0;
};

[[noreturn]] void fail(std::string_view archiveName, std::string_view message) {
    throw FileError(escapeControlCharacters(archiveName) + ": " + std::string(message));
}

bool endsWithKml(std::string_view name) noexcept {
    if (name.size() < 4)
        return false;
    std::string tail(name.substr(name.size() - 4));
    // Only ASCII letters are folded, so "Map.KML" matches whatever the locale.
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".kml";
}

// The member a KMZ reader opens: "doc.kml" when there is one, else the first ".kml" member in
// the archive's directory.
Member kmlMember(std::string_view archive, std::string_view archiveName) {
    const std::string damaged = "a KMZ (ZIP) archive whose directory cannot be read";
    // Also keeps the subtraction below from wrapping around.
    if (archive.size() < kEndOfDirectorySize)
        fail(archiveName, damaged);
    // The directory's end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    std::size_t end = archive.size() - kEndOfDirectorySize;
    // The comment's length is a 16-bit field, hence the limit. In an archive of 100000 bytes the
    // search runs from 99978 down to 34443; in one of 1000 bytes it runs from 978 down to 0.
    const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    while (read32(archive, end) != kEndOfDirectory) {
        if (end == lowest)
            fail(archiveName, damaged);
        --end;
    }
    // Offsets 10 and 16 hold the number of entries and the start of the directory. Both lie within
    // the 22 bytes known to follow `end`.
    const std::uint32_t entries = read16(archive, end + 10);
    std::size_t at = read32(archive, end + 16);
    Member first;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // `at` is compared with the size first, so that the subtraction cannot wrap. This check
        // also covers the fixed fields read below and catches a step past the end made by the
        // previous round.
        if (at > archive.size() || archive.size() - at < kCentralHeaderSize ||
            read32(archive, at) != kCentralHeader)
            fail(archiveName, damaged);
        const std::size_t nameSize = read16(archive, at + 28);
        const std::size_t extraSize = read16(archive, at + 30);
        const std::size_t commentSize = read16(archive, at + 32);
        if (archive.size() - at - kCentralHeaderSize < nameSize)
            fail(archiveName, damaged);
        Member member;
        member.name = std::string(archive.substr(at + kCentralHeaderSize, nameSize));
        member.method = read16(archive, at + 10);
        member.crc = read32(archive, at + 16);
        member.compressedSize = read32(archive, at + 20);
        member.size = read32(archive, at + 24);
        member.localHeader = read32(archive, at + 42);
        // The match is exact: "DOC.KML" or "files/doc.kml" can be chosen only as the first .kml
        // member.
        if (member.name == "doc.kml")
            return member;
        // An empty name means none found yet; a name that passes endsWithKml has at least four
        // characters.
        if (first.name.empty() && endsWithKml(member.name))
            first = member;
        at += kCentralHeaderSize + nameSize + extraSize + commentSize;
    }
    if (first.name.empty())
        fail(archiveName, "a ZIP archive without a .kml member, so not a KMZ file");
    return first;
}

#ifdef QUILL_HAVE_ZLIB
constexpr std::size_t kLocalHeaderSize = 30;

void releaseMalloced(char* data, std::size_t) noexcept {
    std::free(data);
}

OwnedBytes extract(std::string_view archive, const Member& member, std::string_view archiveName) {
    const std::string damaged = "member " + member.name + " of this KMZ archive is damaged";
    const std::size_t at = member.localHeader;
    // The offset comes from the directory and may point anywhere, so the header's place and mark
    // are checked before its fields are read.
    if (at > archive.size() || archive.size() - at < kLocalHeaderSize ||
        read32(archive, at) != kLocalHeader)
        fail(archiveName, damaged);
    // The lengths of the name and the extra field are taken from the local header, because its
    // extra field may differ from the directory's. A header at 0 with a 7-byte name and no extra
    // field puts the data at 37.
    const std::size_t dataAt =
        at + kLocalHeaderSize + read16(archive, at + 26) + read16(archive, at + 28);
    if (dataAt > archive.size() || archive.size() - dataAt < member.compressedSize)
        fail(archiveName, damaged);
    const std::string_view data = archive.substr(dataAt, member.compressedSize);
    // Method 0 is stored as is, 8 is deflate.
    if (member.method != 0 && member.method != 8)
        fail(archiveName, "member " + member.name + " is compressed with method " +
                              std::to_string(member.method) +
                              ", which quill cannot read: extract it and read that file");
    // One byte more than needed, so that an empty member still has memory to own.
    char* out = static_cast<char*>(std::malloc(member.size + 1));
    if (!out)
        throw std::bad_alloc();
    // Takes ownership at once, so that each failure below frees the memory.
    OwnedBytes bytes(out, member.size, releaseMalloced);
    if (member.method == 0) {
        // Stored data must have equal sizes: more would overrun `out`, less would leave part of it
        // unset.
        if (member.compressedSize != member.size)
            fail(archiveName, damaged);
        std::memcpy(out, data.data(), data.size());
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate data, as ZIP members carry no zlib header.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(out);
        // The spare byte exposes a stream longer than declared, which then cannot end with
        // total_out equal to member.size. kmzDocument has refused a size of 0xFFFFFFFF, so adding
        // one still fits 32 bits.
        stream.avail_out = static_cast<uInt>(member.size + 1);
        // Input and output are both complete in memory, so one call with Z_FINISH has to reach the
        // end of the stream.
        const int status = inflate(&stream, Z_FINISH);
        const bool whole = status == Z_STREAM_END && stream.total_out == member.size;
        // Runs before the result is judged, so that the inflate state is freed on failure too.
        inflateEnd(&stream);
        if (!whole)
            fail(archiveName, damaged);
    }
    // Checks the unpacked bytes, whichever method produced them.
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(member.size));
    if (crc != member.crc)
        fail(archiveName, damaged);
    return bytes;
}
#endif

} // namespace

bool isZipArchive(std::string_view bytes) noexcept {
    // An archive with no members begins with its end record instead, so it does not count as one
    // here.
    return bytes.size() >= 4 && read32(bytes, 0) == kLocalHeader;
}

bool kmzArchiveReadable() noexcept {
#ifdef QUILL_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

OwnedBytes kmzDocument(std::string_view archive, std::string_view archiveName) {
    // Done in every build: without zlib the error can still name the member to extract, and an
    // archive with no .kml member gets its own message.
    const Member member = kmlMember(archive, archiveName);
#ifdef QUILL_HAVE_ZLIB
    // Sizes past 4 GiB need the ZIP64 records, which a KMZ file has no use for.
    if (member.size == 0xFFFFFFFF || member.compressedSize == 0xFFFFFFFF)
        fail(archiveName, "a ZIP64 archive, which quill cannot read: extract its member " +
                              member.name + " and read that file");
    return extract(archive, member, archiveName);
#else
    // fail does not return, so this branch needs no return value.
    fail(archiveName, "a KMZ (ZIP) archive, not KML text: extract its member " + member.name +
                          " and read that file (this build of quill reads no archives)");
#endif
}

} // namespace quill::dom
