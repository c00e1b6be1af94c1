// Lists the folder names of a KML file whose elements carry a prefix ("kml:Folder"): the
// namespace decides, whatever prefix the file picked.
//
//   kml_namespaces FILE.kml
#include <quill/dom.hpp>

#include <iostream>

int main(int argc, char** argv) {
    using namespace quill::dom;
    if (argc != 2) {
        std::cerr << "usage: kml_namespaces FILE.kml\n";
        return 2;
    }
    try {
        const XmlDocument doc = loadXmlDocument(argv[1]);
        const css::NamespacePrefixes ns{{"k", "http://www.opengis.net/kml/2.2"}};
        for (Element& name : css::querySelectorAll(doc, "k|Folder > k|name", ns))
            std::cout << '\t' << name.innerText() << '\n';
        // The same through the DOM's own call.
        std::cout << doc.getElementsByTagNameNS("http://www.opengis.net/kml/2.2", "Folder").size()
                  << " folders\n";
    } catch (const std::exception& e) {
        std::cerr << failureReport(e);
        return 1;
    }
}
