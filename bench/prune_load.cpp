// Peak memory of a load that removes each completed element of one name as it is read.
//
//     prune_load FILE.kml keep|observe|prune [TAG]
//
// keep: no observer; observe: an observer that keeps everything; prune: an observer that counts
// each completed TAG (default Placemark) and removes it. Prints the input size, the peak resident
// set, what the tree held at the end and the time.
#include <quill/dom.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

using namespace quill::dom;

namespace {

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: prune_load FILE keep|observe|prune [TAG]\n";
        return 2;
    }
    const std::string mode = argv[2];
    const std::string tag = argc > 3 ? argv[3] : "Placemark";
    std::string text;
    {
        std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
        text.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (!in) {
            std::cerr << "cannot read " << argv[1] << '\n';
            return 1;
        }
    }
    const double inputMiB = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    const double beforeMiB = peakMiB();
    std::size_t seen = 0;
    const auto start = std::chrono::steady_clock::now();
    Document doc;
    if (mode == "observe") {
        doc.mutationObservers().push_back([&](const DomMutationEvent& event) {
            if (event.operation == DomMutationOperations::childAppended &&
                event.related->tagName() == tag)
                ++seen;
        });
    } else if (mode == "prune") {
        doc.mutationObservers().push_back([&](const DomMutationEvent& event) {
            if (event.operation == DomMutationOperations::childAppended &&
                event.related->tagName() == tag) {
                ++seen;
                event.related->remove();
            }
        });
    }
    doc.parse(std::move(text), true, true, "UTF-8");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t left = 0;
    for (Element& node : doc.root()->subtree())
        left += node.tagName() == tag;
    std::printf("%s: input %.1f MiB, peak %.1f MiB (%.1f before the load), %zu %s seen, %zu "
                "left, %.2f s\n",
                mode.c_str(), inputMiB, peakMiB(), beforeMiB, seen, tag.c_str(), left, seconds);
}
