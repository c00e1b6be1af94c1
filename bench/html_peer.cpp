// html_peer FILE [SELECTOR...]: parses FILE as loose, case-insensitive HTML and prints its
// element count; with selectors, runs querySelectorAll for each 20 times on the parsed
// document and prints "selector<TAB>matches<TAB>mean ms". The counterpart of the peer
// programs that bench/compare_html.sh times against.
#include <quill/dom.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quill::dom;

OwnedBytes readFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        throw FileError(std::string(path) + ": cannot open");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char* data = static_cast<char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
    OwnedBytes bytes(data, static_cast<std::size_t>(size),
                     [](char* p, std::size_t) noexcept { std::free(p); });
    const bool read = data && std::fread(data, 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!read)
        throw FileError(std::string(path) + ": cannot read");
    return bytes;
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
        for (int i = 2; i < argc; ++i) {
            std::size_t matches = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; ++r)
                matches = doc.querySelectorAll(argv[i]).size();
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
