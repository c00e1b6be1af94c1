// Reads a KML file of any size with memory for only a little of its tree: each placemark is
// handled as soon as it is complete, then taken out of the tree, so that its memory is reused
// by the next one while the file loads.
//
//     quill_placemarks FILE.kml
#include <quill/dom.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    using namespace quill::dom;
    if (argc != 2) {
        std::cerr << "usage: quill_placemarks FILE.kml\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});

    Document doc;
    std::size_t placemarks = 0;
    // A record comes for every node appended while loading; an element's comes once its end tag
    // is read, with all of its content in place.
    doc.mutationObservers().push_back([&](const DomMutationEvent& record) {
        if (record.operation != DomMutationOperations::childAppended ||
            record.related->tagName() != "Placemark")
            return;
        Element& placemark = *record.related;
        Ref<Element> name = placemark.querySelector("Placemark > name");
        Ref<Element> coordinates = placemark.querySelector("coordinates");
        std::cout << (name ? name->innerText() : "(no name)") << ": "
                  << (coordinates ? coordinates->innerText() : "") << '\n';
        ++placemarks;
        placemark.remove(); // its nodes are freed once nothing holds them
    });
    doc.parse(std::move(text), /*caseSensitive=*/true, /*strict=*/true, "UTF-8");

    std::size_t left = 0;
    for (Element& node : doc.root()->subtree())
        left += node.nodeType() == 1;
    std::cout << placemarks << " placemarks read; " << left << " elements kept\n";
}
