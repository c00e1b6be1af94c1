// The README's examples of node positions and of load failures that name their file.
#include <quill/dom.hpp>

#include <fstream>
#include <iostream>

using namespace quill::dom;

int main() {
    Document doc("<kml>\n  <Folder><name>Alps</name></Folder>\n</kml>", true, true);
    for (Element& name : doc.querySelectorAll("name"))
        if (std::optional<TextPosition> at = name.sourcePosition())
            std::cout << "line " << at->line << ", column " << at->column << ", byte " << at->offset
                      << '\n';
    // A created element was read from no text, so the optional is only tested, not dereferenced.
    std::cout << (doc.createElement("name")->sourcePosition() ? "placed" : "none") << '\n';

    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file before
    // the load opens it.
    std::ofstream("broken.kml", std::ios::binary) << "<kml>\n<Folder></kml>";
    try {
        // Folder is still open when the kml end tag comes, so this load throws.
        loadXmlDocument("broken.kml");
    } catch (const Error& e) {
        std::cout << e.what() << '\n';
    }
}
