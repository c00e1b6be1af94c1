// The quill side of the differential selector test: loads a page as a lenient document, writes
// its tree as markup (so that the other engine reads the same tree), then answers selectors read
// from standard input, one per line, with the document-order indices of the matching elements.
//
//   css_select PAGE TREE_OUT < SELECTORS
//
// Output: "TAGS<TAB>" and the tag names in document order, then one line per selector:
// "OK<TAB>i,j,..." or "ERR<TAB>position".
#include <quill/dom.hpp>

#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>

int main(int argc, char** argv) {
    using namespace quill::dom;
    if (argc != 3) {
        std::cerr << "usage: css_select PAGE TREE_OUT < SELECTORS\n";
        return 2;
    }
    try {
        const Document doc = loadDocument(argv[1], false, false, std::nullopt);
        std::ofstream(argv[2], std::ios::binary) << doc.root()->toString();
        std::unordered_map<const Element*, std::size_t> index;
        std::string tags;
        for (Element& n : doc.root()->subtree())
            if (n.nodeType() == 1) {
                index.emplace(&n, index.size());
                tags += (tags.empty() ? "" : " ") + std::string(n.tagName());
            }
        std::cout << "TAGS\t" << tags << '\n';
        std::string line;
        while (std::getline(std::cin, line)) {
            try {
                std::string out;
                for (Element& n : css::querySelectorAll(doc, line)) {
                    if (!out.empty())
                        out += ',';
                    out += std::to_string(index.at(&n));
                }
                std::cout << "OK\t" << out << '\n';
            } catch (const css::SelectorSyntaxError& e) {
                std::cout << "ERR\t" << e.position() << '\n';
            }
        }
    } catch (const std::exception& e) {
        std::cerr << failureReport(e);
        return 1;
    }
}
