// html_peer FILE [SELECTOR...]: parses FILE as loose, case-insensitive HTML and prints its
// element count; with selectors, runs querySelectorAll for each 20 times on the parsed
// document and prints "selector<TAB>matches<TAB>mean ms". The counterpart of the peer
// programs that bench/compare_html.sh times against. With QUILL_CSS set in the environment the
// queries go to the standard CSS engine (css::querySelectorAll) instead of the dialect.
#include <quill/dom.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quill::dom;

// Maps the file privately, as kmlfolders does: the parser keeps ranges of the input, and a
// private mapping copies only the pages it writes to.
OwnedBytes readFile(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        throw FileError(std::string(path) + ": cannot open");
    struct stat st {};
    void* p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        throw FileError(std::string(path) + ": cannot map");
    return OwnedBytes(static_cast<char*>(p), static_cast<std::size_t>(st.st_size),
                      [](char* data, std::size_t size) noexcept { ::munmap(data, size); });
}

std::size_t countElements(const Element& root) {
    std::size_t count = 0;
    std::vector<const Element*> stack{&root};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        for (const Element& child : e->childNodes()) {
            if (child.nodeType() == static_cast<int>(NodeType::Element)) {
                ++count;
                stack.push_back(&child);
            }
        }
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: html_peer FILE [SELECTOR...]\n");
        return 2;
    }
    try {
        const Document doc(readFile(argv[1]), false, false);
        if (argc == 2) {
            std::printf("%zu\n", countElements(*doc.root()) + 1);
            return 0;
        }
        constexpr int repeats = 20;
        const bool standard = std::getenv("QUILL_CSS") != nullptr;
        for (int i = 2; i < argc; ++i) {
            std::size_t matches = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; ++r)
                matches = standard ? css::querySelectorAll(doc, argv[i]).size()
                                   : doc.querySelectorAll(argv[i]).size();
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - t0;
            std::printf("%s\t%zu\t%.3f ms\n", argv[i], matches, took.count() / repeats);
        }
    } catch (...) {
        std::fputs(failureReport(std::current_exception()).c_str(), stderr);
        return 1;
    }
    return 0;
}
