// write_peer FILE.kml [OUT]: parses FILE strictly, then times writing the document as markup to
// /dev/null (or OUT) through a buffered file and prints "ms<TAB>bytes<TAB>peak KiB growth". The
// counterpart of bench/peers/pugixml_save.cpp for bench/compare_write.sh. With "-s" before FILE it
// times toString() instead.
#include <quill/dom.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace {

// Loads a whole file into memory, parses it, and measures one write of the resulting document,
// either to a string or through a file. The clock and the peak memory reading both start after
// parsing, so neither figure includes the load. Failures are thrown to a single handler in main,
// which reports them and returns 1; wrong usage returns 2.
long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw quill::dom::FileError(std::string(path) + ": cannot open");
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

} // namespace

int main(int argc, char** argv) {
    const bool toString = argc > 1 && std::string_view(argv[1]) == "-s";
    if (toString) {
        // Drops the flag so that argv[1] is the input file in both modes.
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: write_peer [-s] FILE.kml [OUT]\n");
        return 2;
    }
    try {
        const quill::dom::Document doc(readFile(argv[1]), true, true);
        if (toString) {
            // The peak never falls, so the difference shows only growth beyond what parsing
            // already reached. It is 0 if writing fits within that earlier peak.
            const long before = peakKiB();
            const auto t0 = std::chrono::steady_clock::now();
            const std::string text = doc.toString();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - t0;
            std::printf("%.3f\t%zu\t%ld\n", took.count(), text.size(), peakKiB() - before);
            return 0;
        }
        std::FILE* out = std::fopen(argc == 3 ? argv[2] : "/dev/null", "wb");
        if (!out)
            throw quill::dom::FileError("cannot open the output");
        // 64 KiB, and static because the stream uses it until it is closed. setvbuf must come
        // before the first write.
        static char buffer[1 << 16];
        std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
        unsigned long long bytes = 0;
        const long before = peakKiB();
        const auto t0 = std::chrono::steady_clock::now();
        quill::dom::writeMarkup(doc, [&](std::string_view piece) {
            std::fwrite(piece.data(), 1, piece.size(), out);
            bytes += piece.size();
        });
        // Flushing before the clock is read counts the last partly filled buffer in the time.
        if (std::fflush(out) != 0)
            throw quill::dom::FileError("cannot write the output");
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - t0;
        std::printf("%.3f\t%llu\t%ld\n", took.count(), bytes, peakKiB() - before);
        std::fclose(out);
    } catch (...) {
        std::fputs(quill::dom::failureReport(std::current_exception()).c_str(), stderr);
        return 1;
    }
    return 0;
}
