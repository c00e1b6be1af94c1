// Writes a small KML file back laid out with indentation, and a page with its inline elements
// and preformatted text left as they are; then loads a KML text keeping everything and writes it
// back as it came in, but for the one name it changes.
#include <quill/dom.hpp>

#include <iostream>
#include <string>

int main() {
    using namespace quill::dom;

    const XmlDocument kml("<kml><Document><name>Trails</name>"
                          "<Folder><name>North</name><Placemark><name>Ridge</name></Placemark>"
                          "</Folder><description>Mixed <b>content</b> stays</description>"
                          "</Document></kml>");
    std::cout << prettyMarkup(kml);

    PrettyPrint layout = htmlPrettyPrint();
    layout.indent = "\t";
    const Document page("<div><p>Hello <b>you</b></p><ul><li><a href=x>one</a></li></ul>"
                        "<pre>  kept\n  as is</pre></div>",
                        /*caseSensitive=*/false, /*strict=*/false);
    std::cout << prettyMarkup(*page.root(), layout) << '\n';

    const std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n"
                             "<!-- exported -->\n"
                             "<kml><Folder id='f1'>\n  <name>Caf\xc3\xa9 &amp; bar</name>\n"
                             "  <!-- keep me --></Folder></kml>\n";
    XmlDocument doc(text, LoadOptions{.keep = Keep::everything});
    std::cout << (doc.toString() == text) << '\n';
    doc.querySelector("name")->innerText("Tea & cake");
    std::cout << doc.toString();
    for (Element& node : doc.childNodes())
        std::cout << node.tagName() << ' ';
    std::cout << '\n';
}
