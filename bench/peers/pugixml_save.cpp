// Peer for write_peer: parses FILE.kml with pugixml, then times saving the document to
// /dev/null (or OUT) through a buffered stream and prints "ms<TAB>bytes<TAB>peak KiB growth".
// With "-s" before FILE it saves into one std::string instead, as toString() does.
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct CountingFileWriter : pugi::xml_writer {
    std::FILE* out;
    unsigned long long bytes = 0;
    explicit CountingFileWriter(std::FILE* f)
        : out(f) {}
    void write(const void* data, size_t size) override {
        std::fwrite(data, 1, size, out);
        bytes += size;
    }
};

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool toString = argc > 1 && std::strcmp(argv[1], "-s") == 0;
    if (toString) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s [-s] FILE.kml [OUT]\n", argv[0]);
        return 2;
    }
    pugi::xml_document doc;
    // As for listing: text kept exactly, white space included.
    const unsigned opts = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    if (!doc.load_file(argv[1], opts, pugi::encoding_utf8))
        return 1;
    std::FILE* out = std::fopen(argc == 3 ? argv[2] : "/dev/null", "wb");
    if (!out)
        return 1;
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    const unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    const long before = peakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    if (toString) {
        StringWriter writer;
        doc.save(writer, "", flags, pugi::encoding_utf8);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - t0;
        std::printf("%.3f\t%zu\t%ld\n", took.count(), writer.text.size(), peakKiB() - before);
        return 0;
    }
    CountingFileWriter writer(out);
    doc.save(writer, "", flags, pugi::encoding_utf8);
    if (std::fflush(out) != 0)
        return 1;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
    std::printf("%.3f\t%llu\t%ld\n", took.count(), writer.bytes, peakKiB() - before);
    std::fclose(out);
    return 0;
}
