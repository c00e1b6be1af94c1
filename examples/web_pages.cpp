// Files as a browser reads them: the encoding a page declares, the web's encodings and every
// HTML5 reference when asked for, and a KMZ archive. Usage: web_pages [FOLDER of the pages]
#include <quill/dom.hpp>

#include <filesystem>
#include <iostream>

using namespace quill::dom;

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : ".";

    // A loose load detects the encoding: a byte-order mark, the declared charset (ISO-8859-1
    // reads as Windows-1252), else Windows-1252. References use the default table: "&ouml;" is ?.
    const Document cafe = loadDocument(dir / "latin1.html", false, false);
    std::cout << cafe.title() << '\n';                         // Café “Müller”
    std::cout << cafe.querySelector("p")->innerText() << '\n'; // Crème brûlée ?

    // Opt in to the web's encodings (windows-1251 here) and to every HTML5 reference.
    const LoadOptions web{.html5References = true, .webEncodings = true};
    const Document page = loadDocument(dir / "cyrillic.html", false, false, web);
    std::cout << page.title() << '\n';                         // Привет
    std::cout << page.querySelector("p")->innerText() << '\n'; // öffnen ∉ ♥ & co.
    std::cout << page.querySelector("a")->getAttribute("href").value_or("") << '\n'; // ?a=1&copy=2

    // A KMZ archive loads from its doc.kml, in a build with zlib; without, the failure says
    // which member to extract.
    try {
        const XmlDocument places = loadXmlDocument(dir / "places.kmz");
        for (Element& name : places.querySelectorAll("Folder > name"))
            std::cout << name.innerText() << '\n'; // Alps, Jura
    } catch (const FileError& e) {
        std::cout << e.message().substr(e.message().find(": ") + 2) << '\n';
    }
}
